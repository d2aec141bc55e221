/*
 * Passes a printf-style message and its arguments to the system log.
 */
#include "internal/syslog.h"

#include <cstdarg>

namespace valt {

void SysLog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

}  // namespace valt
