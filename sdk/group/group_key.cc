// Keys of the group database files.
#include <valt/unicode.h>

#include <vector>

#include "group/group_internal.h"

namespace valt::group {

std::optional<std::string> KeyOf(const char* name, int size) {
  std::vector<char> key(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(name, key.data(), size);
  if (length < 0 || length >= size) return std::nullopt;
  return std::string(key.data(), static_cast<size_t>(length));
}

}  // namespace valt::group
