// The update log's writer: one line appended and forced to disk per call.
#include <unistd.h>
#include <valt/error.h>

#include <cstdio>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "error_log_set";
}  // namespace

extern "C" {

VALT_API int VLIBErrorLogSet(const char* szPath, const char* szLine) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPath == nullptr || szLine == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    valt::UniqueFile log(std::fopen(szPath, "a+e"));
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
    FILE* log = std::fopen(szPath, "we");
    if (log == nullptr) return 0;
    std::fflush(log);
    fsync(fileno(log));
    return std::fclose(log) == 0 ? 0 : -1;
  });
}

}  // extern "C"
