// A system-log datagram as any program on the device may send it: devsim's
// line for it is one line, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devsim/run/syslog_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line =
      devsim::SyslogLine(std::string_view(reinterpret_cast<const char*>(data), size));
  if (line.empty() || line.find('\n') != line.size() - 1 || line.find(' ') == std::string::npos) {
    __builtin_trap();
  }
  return 0;
}
