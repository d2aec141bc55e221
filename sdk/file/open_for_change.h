// How the setters reach the file they change: an existing file is opened, a
// missing one is created with its first content.
#ifndef VALT_SDK_FILE_OPEN_FOR_CHANGE_H_
#define VALT_SDK_FILE_OPEN_FOR_CHANGE_H_

#include <string_view>

#include "base/fd.h"

namespace valt {

struct OpenForChange {
  UniqueFile file;       // the existing file, open with the asked mode
  bool created = false;  // the file was missing and now holds the first content
  int code = 0;          // the error code to record when neither happened
};

// Opens the file with the stdio mode and checks that it may be replaced (a
// directory: ERR_OPEN_FAILED; fstat failing: ERR_STAT_FAILED). Only a file
// that does not exist is created (holding first_content, synced); one that
// exists but cannot be opened is left alone (ERR_OPEN_FAILED), so a live file
// is never emptied.
// Creation never follows a link and never truncates a file that another
// process has just created: the open is then tried again.
OpenForChange OpenOrCreate(const char* path, const char* mode, std::string_view first_content);

}  // namespace valt

#endif  // VALT_SDK_FILE_OPEN_FOR_CHANGE_H_
