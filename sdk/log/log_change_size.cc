// Trimming a log whose maximum has been lowered.
#include <sys/stat.h>
#include <valt/log.h>

#include <cstdint>
#include <string>

#include "internal/c_boundary.h"
#include "log/log_internal.h"

namespace valt::log {

int TrimLog(const char* path, int max_size) {
  struct stat st;
  // A log that cannot be found is reported and counts as success, like one already small enough.
  if (::stat(path, &st) != 0) {
    LogNotExisted(path);
    return 0;
  }
  // Widened before comparing so a large file size is never truncated; a log of 5000 bytes with
  // max_size 4096 goes on to be trimmed.
  if (static_cast<std::int64_t>(st.st_size) <= max_size) return 0;
  return LogCopyNewest(max_size, path);
}

}  // namespace valt::log

namespace {

constexpr char kUnit[] = "log_change_size";

}  // namespace

extern "C" {

VALT_API int VALTLogChangeSize(int newSize, int logClass) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    const valt::log::LogClass* log_class = valt::log::FindLogClass(logClass);
    // An unknown class number, such as 4, returns 0 and changes nothing.
    if (log_class == nullptr) return 0;
    return valt::log::TrimLog(valt::log::LogConf().File(*log_class).c_str(), newSize);
  });
}

}  // extern "C"
