/*
 * Turns an escaped exception into the unit's recorded error: out of memory or bad parameter.
 */
#include "internal/c_boundary.h"

#include <valt/error.h>

namespace valt {

void RecordEscape(const char* unit, const Escape& escape) noexcept {
  VLIBErrorSetEx(escape.out_of_memory ? ERR_OUT_OF_MEMORY : ERR_BAD_PARAMETER, unit, escape.line);
  LogUnexpected(escape);
}

}  // namespace valt
