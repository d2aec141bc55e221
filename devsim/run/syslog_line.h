// One system-log message as devsim writes it to DIR/syslog.log:
//   "FACILITY.SEVERITY TEXT\n"
// e.g. "user.err updater: Can not open /dev/mtd7". FACILITY and SEVERITY are
// the names syslog(3) uses ("kern".."local7", "emerg".."debug"); TEXT is what
// the program sent after its "<PRI>" and the time stamp, so it starts with the
// program's tag, up to a NUL. A message without "<PRI>" counts as
// user.notice. Trailing newlines are dropped; a newline inside the text becomes the two characters
// "\n", so that every message stays one line.
#ifndef VALT_DEVSIM_RUN_SYSLOG_LINE_H_
#define VALT_DEVSIM_RUN_SYSLOG_LINE_H_

#include <string>
#include <string_view>

namespace devsim {

std::string SyslogLine(std::string_view datagram);

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_SYSLOG_LINE_H_
