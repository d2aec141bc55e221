/*
 * Writes to syslog the name of a guarded public function and the exception that escaped it,
 * skipping out-of-memory escapes.
 */
#include "c_boundary.h"

#include <syslog.h>

namespace valtcv {

void ReportEscape(const valt::Escape& escape) noexcept {
  if (escape.out_of_memory) return;
  syslog(LOG_ERR, "%.*s: unexpected exception: %s", static_cast<int>(escape.function.size()),
         escape.function.data(), escape.what);
}

}  // namespace valtcv
