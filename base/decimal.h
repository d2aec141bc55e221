// Decimal numbers read as the device's C library reads them.
#ifndef VALT_BASE_DECIMAL_H_
#define VALT_BASE_DECIMAL_H_

#include <cstdint>
#include <string_view>

namespace valt {

// strtol(text, nullptr, 10) as the device gives it, and so its atoi: leading
// white space and a sign allowed, reading stops at the first other character,
// no digits give 0. The device's long has 32 bits: a number beyond that range
// gives the nearest end of it on every build, where a 64-bit long would give
// the number itself (and atoi its low 32 bits). The text need not be
// terminated; a NUL in it ends the number.
int32_t DeviceStrtol(std::string_view text);

}  // namespace valt

#endif  // VALT_BASE_DECIMAL_H_
