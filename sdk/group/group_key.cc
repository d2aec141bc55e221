// Keys of the group database files.
#include <valt/error.h>
#include <valt/unicode.h>

#include <cstring>
#include <vector>

#include "group/group_internal.h"
#include "internal/fail.h"

namespace valt::group {

std::optional<std::string> KeyOf(const char* name, int size) {
  std::vector<char> key(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(name, key.data(), size);
  if (length < 0 || length >= size) return std::nullopt;
  return std::string(key.data(), static_cast<size_t>(length));
}

std::optional<std::string> CallerKey(const char* key, int cb_key, const char* unit, int line) {
  if (cb_key < 0 || strnlen(key, static_cast<size_t>(cb_key)) < static_cast<size_t>(cb_key)) {
    Fail(ERR_BAD_PARAMETER, unit, line);
    return std::nullopt;
  }
  return std::string(key, static_cast<size_t>(cb_key));
}

}  // namespace valt::group
