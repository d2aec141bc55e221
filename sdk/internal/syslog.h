// The SDK's one way to the system log: printf-checked, so that a format and
// its arguments can never disagree on a 64-bit host.
#ifndef VALT_SDK_INTERNAL_SYSLOG_H_
#define VALT_SDK_INTERNAL_SYSLOG_H_

#include <syslog.h>

namespace valt {

// One message at the given priority (LOG_ERR for the SDK's diagnostics).
void SysLog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_SYSLOG_H_
