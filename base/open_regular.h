// Opening a file by its path without ever blocking on what is there, and only
// ever a regular file. A FIFO planted where a configuration, log or progress
// file belongs would otherwise hold the open (or the first read) forever; a
// socket, a device or a directory is no file to read or replace either.
#ifndef VALT_BASE_OPEN_REGULAR_H_
#define VALT_BASE_OPEN_REGULAR_H_

#include <sys/stat.h>
#include <sys/types.h>

#include "base/fd.h"

namespace valt {

struct RegularFile {
  // Why fd is not open.
  enum class Failure {
    kNone,
    kOpen,        // the open failed with open_errno (ENOENT: there is no file)
    kNotRegular,  // something else is there (directory, FIFO, socket, device, a
                  // link under O_NOFOLLOW, a second name under OpenUnshared)
    kStat,        // fstat of the opened file failed
  };

  UniqueFd fd;          // the regular file, open in blocking mode
  struct stat st = {};  // its status, while fd is open
  Failure failure = Failure::kNone;
  // The open's errno when failure is kOpen, else 0.
  int open_errno = 0;

  // Hands the descriptor to a stdio stream of the given fdopen mode; a null
  // stream when fd is not open or fdopen fails.
  UniqueFile TakeStream(const char* mode);
};

// Opens the path with the given open flags (access mode, and any of O_CREAT,
// O_APPEND, O_NOFOLLOW; never O_TRUNC, which would act before the check) and
// insists on a regular file. The open itself never waits: O_NONBLOCK is
// cleared again only once the file is known to be regular. A file created by
// O_CREAT gets create_mode less the umask.
RegularFile OpenRegular(const char* path, int flags, mode_t create_mode = 0666);

// OpenRegular for a file that a privileged program writes in a directory
// others may write to: a link planted at the path is never followed, and a
// file with a second name (a hard link to a system file) is refused.
RegularFile OpenUnshared(const char* path, int flags, mode_t create_mode = 0666);

}  // namespace valt

#endif  // VALT_BASE_OPEN_REGULAR_H_
