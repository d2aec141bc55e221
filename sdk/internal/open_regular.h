// The one way the SDK opens a file by its path to read or change it: never
// blocking on what it finds there, and only ever a regular file. A FIFO
// planted where a configuration or log file belongs would otherwise hold the
// open (or the first read) forever; a socket, a device or a directory is no
// file to read lines from or to replace either.
#ifndef VALT_SDK_INTERNAL_OPEN_REGULAR_H_
#define VALT_SDK_INTERNAL_OPEN_REGULAR_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <valt/error.h>

#include <cerrno>
#include <cstdio>

#include "base/fd.h"

namespace valt {

struct RegularFile {
  UniqueFd fd;          // the regular file, open in blocking mode
  struct stat st = {};  // its status, while fd is open
  // When fd is not open: what the caller records, ERR_OPEN_FAILED or
  // ERR_STAT_FAILED (fstat of the opened file failed).
  int code = 0;
  // The open's errno when it failed and nothing but a regular file can be at
  // the path (ENOENT: there is none). 0 when the open succeeded, and when
  // something that is no regular file is there (a directory, FIFO, socket or
  // device; with O_NOFOLLOW also a symbolic link), opened or not.
  int open_errno = 0;

  // Hands the descriptor to a stdio stream of the given fdopen mode; a null
  // stream when fd is not open or fdopen fails.
  UniqueFile TakeStream(const char* mode) {
    if (!fd) return UniqueFile();
    UniqueFile stream(::fdopen(fd.get(), mode));
    if (stream) fd.release();
    return stream;
  }
};

// Opens the path with the given open flags (access mode, and any of O_CREAT,
// O_APPEND, O_NOFOLLOW; never O_TRUNC, which would act before the check) and
// insists on a regular file. The open itself never waits: O_NONBLOCK is
// cleared again only once the file is known to be regular. A file created by
// O_CREAT gets create_mode less the umask.
inline RegularFile OpenRegular(const char* path, int flags, mode_t create_mode = 0666) {
  RegularFile result;
  result.code = ERR_OPEN_FAILED;
  result.fd.reset(RetryOnEintr(
      [&] { return ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, create_mode); }));
  if (!result.fd) {
    const int open_errno = errno;
    // A socket (ENXIO), or a directory opened for writing (EISDIR), refuses
    // the open itself: it is still no regular file rather than a missing one.
    struct stat st = {};
    const int found = (flags & O_NOFOLLOW) != 0 ? ::lstat(path, &st) : ::stat(path, &st);
    if (found != 0 || S_ISREG(st.st_mode)) result.open_errno = open_errno;
    return result;
  }
  if (::fstat(result.fd.get(), &result.st) != 0) {
    result.fd.reset();
    result.code = ERR_STAT_FAILED;
    return result;
  }
  if (!S_ISREG(result.st.st_mode)) {
    result.fd.reset();
    return result;
  }
  const int status = ::fcntl(result.fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(result.fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    result.fd.reset();
    return result;
  }
  result.code = 0;
  return result;
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_OPEN_REGULAR_H_
