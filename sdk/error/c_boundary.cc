#include "internal/c_boundary.h"

#include <valt/error.h>

#include "internal/syslog.h"

namespace valt {

void RecordEscape(const char* unit, const Escape& escape) noexcept {
  if (escape.out_of_memory) {
    VLIBErrorSetEx(ERR_OUT_OF_MEMORY, unit, escape.line);
    return;
  }
  VLIBErrorSetEx(ERR_BAD_PARAMETER, unit, escape.line);
  SysLog(LOG_ERR, "%.*s: unexpected exception: %s", static_cast<int>(escape.function.size()),
         escape.function.data(), escape.what);
}

}  // namespace valt
