// The check of a local user's name.
#include <valt/unicode.h>
#include <valt/user.h>

#include <cstring>

#include "internal/c_boundary.h"
#include "user/user_update_internal.h"

namespace {

// Letters, digits, '.', '-', '_', blanks and the bytes of UTF-8 sequences.
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ' ' || c >= 0x80;
}

bool IsValidName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const int chars = VLIBUnicodeUTF8StrCountChar(name);
  if (chars < 0 || chars > 64) return false;
  const size_t len = std::strlen(name);
  if (name[0] == '-' || name[0] == ' ' || name[len - 1] == ' ') return false;
  for (size_t i = 0; i < len; ++i) {
    if (!IsNameByte(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" {

VALT_API int VALTUserIsValidName(const char* szName) noexcept {
  return valt::Guarded(valt::user::kUnitSet, 0, [&] { return IsValidName(szName) ? 1 : 0; });
}

}  // extern "C"
