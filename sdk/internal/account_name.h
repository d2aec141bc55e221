// The one rule for the names of local accounts, users and groups alike: 1 to
// max_chars characters of ASCII letters, digits, blanks, '-', '.', '_' and
// UTF-8 sequences, not beginning with '-' or a blank, not ending with a
// blank. A ':' or ',' (the separators of the account files), a '\' (a domain
// account's) or any other byte never passes.
#ifndef VALT_SDK_INTERNAL_ACCOUNT_NAME_H_
#define VALT_SDK_INTERNAL_ACCOUNT_NAME_H_

#include <valt/unicode.h>

#include <cstring>

namespace valt {

inline bool IsAccountNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ' ' || c >= 0x80;
}

inline bool IsAccountName(const char* name, int max_chars) {
  if (name == nullptr || name[0] == '\0') return false;
  const int chars = VLIBUnicodeUTF8StrCountChar(name);
  if (chars < 0 || chars > max_chars) return false;
  const size_t len = std::strlen(name);
  if (name[0] == '-' || name[0] == ' ' || name[len - 1] == ' ') return false;
  for (size_t i = 0; i < len; ++i) {
    if (!IsAccountNameByte(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_ACCOUNT_NAME_H_
