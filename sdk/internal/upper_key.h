// The key the user, group and share caches store a name under: its
// upper-cased form, so that a name is found in any letter case.
#ifndef VALT_SDK_INTERNAL_UPPER_KEY_H_
#define VALT_SDK_INTERNAL_UPPER_KEY_H_

#include <valt/unicode.h>

#include <optional>
#include <string>
#include <vector>

namespace valt {

// The upper-cased name without the NUL, or nothing when it cannot be
// upper-cased into size bytes with its NUL (the code, if any, recorded).
inline std::optional<std::string> UpperKey(const char* name, int size) {
  std::vector<char> key(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(name, key.data(), size);
  if (length < 0 || length >= size) return std::nullopt;
  return std::string(key.data(), static_cast<size_t>(length));
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_UPPER_KEY_H_
