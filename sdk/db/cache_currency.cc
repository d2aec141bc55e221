#include "db/cache_currency.h"

#include <valt/error.h>

#include <unordered_map>

#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {
namespace {

// The files not known current, with the code of their failed check. The
// device's programs are single-threaded, as is the process's lock table.
std::unordered_map<const VALTBDB*, int>& NotCurrent() {
  static auto* files = new std::unordered_map<const VALTBDB*, int>();
  return *files;
}

}  // namespace

void NoteCacheNotCurrent(std::span<VALTBDB* const> files, int code) {
  for (const VALTBDB* file : files) {
    if (file != nullptr) NotCurrent()[file] = code != 0 ? code : ERR_OPEN_FAILED;
  }
}

void NoteCacheCurrent(std::span<VALTBDB* const> files) {
  if (NotCurrent().empty()) return;
  for (const VALTBDB* file : files) NotCurrent().erase(file);
}

void ForgetCacheFile(const VALTBDB* file) {
  if (!NotCurrent().empty()) NotCurrent().erase(file);
}

int RefuseUnlessCurrent(std::span<VALTBDB* const> files, const char* unit, int line) {
  if (NotCurrent().empty()) return 0;
  for (const VALTBDB* file : files) {
    const auto found = NotCurrent().find(file);
    if (found == NotCurrent().end()) continue;
    SysLog(LOG_ERR,
           "%s:%d the cache could not be checked against its files (valterr=0x%04X): "
           "nothing is changed",
           unit, line, found->second);
    return Fail(found->second, unit, line);
  }
  return 0;
}

}  // namespace valt
