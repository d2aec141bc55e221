// The LM and NT fields of a user's smbpasswd line, as the user database
// stores them when a password is set.
#ifndef VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_
#define VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_

#include <optional>
#include <string>
#include <string_view>

namespace valt::crypt {

// The field of a hash the line does not carry: Samba reads it as "no hash".
inline constexpr std::string_view kNoHashField = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

struct SmbHashFields {
  std::string lm;  // 32 upper-case hexadecimal digits, or kNoHashField
  std::string nt;  // 32 upper-case hexadecimal digits
};

// The two fields of a clear-text password. A password that has no LM hash
// (no code page set, too long for the LM hash's buffers) gets kNoHashField
// as its LM field, never the bytes of a hash that was not made. Null, with
// the NT hash's code recorded, when the NT hash fails (a null password).
std::optional<SmbHashFields> SmbHashFieldsOf(const char* password);

}  // namespace valt::crypt

#endif  // VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_
