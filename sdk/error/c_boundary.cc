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
  const int name_length = static_cast<int>(escape.function.size());
  if (*escape.what == '\0') {
    SysLog(LOG_ERR, "%.*s: unexpected exception", name_length, escape.function.data());
  } else {
    SysLog(LOG_ERR, "%.*s: unexpected exception: %s", name_length, escape.function.data(),
           escape.what);
  }
}

}  // namespace valt
