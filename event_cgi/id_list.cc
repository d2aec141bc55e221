/*
 * Parses request numbers. ParseLongLong copies the view so strtoll gets a terminated string, and
 * ParseLong reads as valt::DeviceStrtol does.
 */
#include "event_cgi/id_list.h"

#include <cstdlib>
#include <string>

#include "base/decimal.h"

namespace event_cgi {

long long ParseLongLong(std::string_view text) {
  const std::string terminated(text);
  return std::strtoll(terminated.c_str(), nullptr, 10);
}

long ParseLong(std::string_view text) { return valt::DeviceStrtol(text); }

std::list<int> SplitIdList(std::string_view text) {
  std::list<int> ids;
  for (;;) {
    const size_t blank = text.find(' ');
    ids.push_back(static_cast<int>(ParseLong(text.substr(0, blank))));
    // The token after the last blank is pushed before the loop ends, so "7 " yields 7 and then 0.
    if (blank == std::string_view::npos) break;
    text.remove_prefix(blank + 1);
  }
  return ids;
}

}  // namespace event_cgi
