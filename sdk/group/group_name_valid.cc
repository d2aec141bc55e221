// The check of a local group's name.
#include <valt/group.h>
#include <valt/unicode.h>

#include <cstring>

#include "group/group_internal.h"
#include "internal/c_boundary.h"

namespace {

// A name holds at most this many characters.
constexpr int kMaxNameChars = 15;

// Letters, digits, '.', '-', '_', blanks and the bytes of UTF-8 sequences; a
// backslash (a domain group's) never.
bool IsNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ' ' || c >= 0x80;
}

bool IsValidName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const int chars = VLIBUnicodeUTF8StrCountChar(name);
  if (chars < 0 || chars > kMaxNameChars) return false;
  const size_t len = std::strlen(name);
  if (name[0] == '-' || name[0] == ' ' || name[len - 1] == ' ') return false;
  for (size_t i = 0; i < len; ++i) {
    if (!IsNameByte(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" {

VALT_API int VALTGroupIsValidName(const char* szName) noexcept {
  return valt::Guarded(valt::group::kUnitSet, 0, [&] { return IsValidName(szName) ? 1 : 0; });
}

}  // extern "C"
