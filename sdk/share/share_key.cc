// Keys of the share database.
#include <valt/unicode.h>

#include "share/share_internal.h"

namespace valt::share {

std::optional<std::string> KeyOf(const char* name) {
  char key[kKeySize];
  const int length = VLIBUnicodeUTF8StrUpper(name, key, sizeof key);
  // A negative length is a failed upper-casing. A length of kKeySize or more leaves no room for
  // the NUL, so the name has no key.
  if (length < 0 || length >= kKeySize) return std::nullopt;
  return std::string(key, static_cast<size_t>(length));
}

}  // namespace valt::share
