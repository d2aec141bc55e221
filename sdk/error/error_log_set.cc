// The update log's writer: one line appended and forced to disk per call.
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>

#include <cstdio>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/open_regular.h"

namespace {
constexpr char kUnit[] = "error_log_set";

// The updater writes the log as root, at a path in a directory others may
// write to: only the log's own file is opened, never the target of a link
// planted there nor a file that is also known by another name (a hard link
// to a system file), and a FIFO there never holds the update up.
valt::RegularFile OpenLog(const char* path, int access) {
  return valt::OpenUnshared(path, access | O_CREAT);
}

}  // namespace

extern "C" {

VALT_API int VLIBErrorLogSet(const char* szPath, const char* szLine) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPath == nullptr || szLine == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    valt::UniqueFile log = OpenLog(szPath, O_RDWR | O_APPEND).TakeStream("a+");
    if (!log) return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
    if (std::fputs(szLine, log.get()) == EOF || std::fputc('\n', log.get()) == EOF) {
      return valt::Fail(ERR_WRITE_FAILED, kUnit, __LINE__);
    }
    // A line that did not reach the disk is a failed write: the update log is the
    // user's only record of what an interrupted update did.
    if (std::fflush(log.get()) != 0 || fsync(fileno(log.get())) != 0 || log.Close() != 0) {
      return valt::Fail(ERR_WRITE_FAILED, kUnit, __LINE__);
    }
    return 0;
  });
}

VALT_API int VLIBErrorLogClear(const char* szPath) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPath == nullptr) return 0;
    valt::RegularFile log = OpenLog(szPath, O_WRONLY);
    // Emptied only once it is known to be the log's own regular file; a file
    // that cannot be emptied is one that could not be opened to be emptied.
    if (!log.fd || ::ftruncate(log.fd.get(), 0) != 0) return 0;
    fsync(log.fd.get());
    return log.fd.Close() == 0 ? 0 : -1;
  });
}

}  // extern "C"
