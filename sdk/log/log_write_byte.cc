// One write of log bytes, its failure logged as the device's log readers
// know it.
#include <unistd.h>
#include <valt/log.h>

#include <cerrno>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "log/log_internal.h"

namespace valt::log {

void LogWriteError(int count) {
  SysLog(LOG_ERR, "VALTLogWriteByte(): write() error!, input count is [%d]", count);
}

}  // namespace valt::log

namespace {

constexpr char kUnit[] = "log_write_byte";

}  // namespace

extern "C" {

VALT_API int VALTLogWriteByte(int fd, const void* pBuf, int count) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    ssize_t written = -1;
    if (count < 0) {
      errno = EINVAL;
    } else {
      written = valt::RetryOnEintr([&] { return ::write(fd, pBuf, static_cast<size_t>(count)); });
    }
    if (written == -1) valt::log::LogWriteError(count);
    return static_cast<int>(written);
  });
}

}  // extern "C"
