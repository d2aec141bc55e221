#include "base/decimal.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace valt {

int32_t DeviceStrtol(std::string_view text) {
  // Read wider (strtoll itself holds the widest numbers to its own range),
  // then held to the device's.
  const std::string terminated(text);
  const long long value = std::strtoll(terminated.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace valt
