// How the setters reach the file they change: an existing file is opened, a
// missing one is created with its first content.
#ifndef VALT_SDK_FILE_OPEN_FOR_CHANGE_H_
#define VALT_SDK_FILE_OPEN_FOR_CHANGE_H_

#include <string_view>

#include "base/fd.h"

namespace valt {

struct OpenForChange {
  UniqueFile file;       // the existing file, open with the asked access
  bool created = false;  // the file was missing and now holds the first content
  int code = 0;          // the error code to record when neither happened
};

// Opens the file for reading (access O_RDONLY) or reading and writing
// (O_RDWR) as a stream. Only a regular file is opened, and the open never
// waits: anything else at the path (a directory, FIFO, socket, device) is
// ERR_OPEN_FAILED, and fstat failing ERR_STAT_FAILED. Only a file that does
// not exist is created (holding first_content, synced); one that exists but
// cannot be opened is left alone (ERR_OPEN_FAILED), so a live file is never
// emptied.
// Creation never follows a link and never truncates a file that another
// process has just created: the open is then tried again. In a folder others
// may write, a link or another's file at the path is never read: it is
// removed and the file created afresh (base/open_regular.h).
OpenForChange OpenOrCreate(const char* path, int access, std::string_view first_content);

}  // namespace valt

#endif  // VALT_SDK_FILE_OPEN_FOR_CHANGE_H_
