// Fuzzes the id-list splitter of event.cgi against the C library: strsep on
// single blanks, then strtol of each token as the device's 32-bit long holds
// it, must give the same ids in the same order, whatever the text holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "event_cgi/id_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A request parameter is a C text: it ends at the first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(std::strlen(text.c_str()));
  const std::list<int> ids = event_cgi::SplitIdList(text);

  std::string scratch = text;
  char* rest = scratch.data();
  auto id = ids.begin();
  while (rest != nullptr) {
    const char* token = strsep(&rest, " ");
    if (id == ids.end()) std::abort();
    // The device's strtol gives the nearest end of its 32-bit range.
    const long long value =
        std::clamp<long long>(std::strtoll(token, nullptr, 10), INT32_MIN, INT32_MAX);
    if (*id != static_cast<int>(value)) std::abort();
    ++id;
  }
  if (id != ids.end()) std::abort();
  return 0;
}
