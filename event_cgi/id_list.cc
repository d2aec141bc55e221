#include "event_cgi/id_list.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace event_cgi {

long long ParseLongLong(std::string_view text) {
  const std::string terminated(text);
  return std::strtoll(terminated.c_str(), nullptr, 10);
}

long ParseLong(std::string_view text) {
  // The device's long has 32 bits: read wider, then clamp to its range, so a
  // 64-bit build gives the device's answer rather than the low bits.
  const long long value = ParseLongLong(text);
  return static_cast<long>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

std::list<int> SplitIdList(std::string_view text) {
  std::list<int> ids;
  for (;;) {
    const size_t blank = text.find(' ');
    ids.push_back(static_cast<int>(ParseLong(text.substr(0, blank))));
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return ids;
}

}  // namespace event_cgi
