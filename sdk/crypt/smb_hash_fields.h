// The LM and NT fields of a user's smbpasswd line: as the user database
// stores them when a password is set, and the forms a field may take.
#ifndef VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_
#define VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_

#include <optional>
#include <string>
#include <string_view>

namespace valt::crypt {

// The field of a hash the line does not carry: Samba reads it as "no hash".
inline constexpr std::string_view kNoHashField = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
// The field Samba itself writes for an account that needs no password.
inline constexpr std::string_view kNoPasswordField = "NO PASSWORDXXXXXXXXXXXXXXXXXXXXX";

struct SmbHashFields {
  std::string lm;  // 32 upper-case hexadecimal digits, or kNoHashField
  std::string nt;  // 32 upper-case hexadecimal digits
};

// The two fields of a clear-text password. A password that has no LM hash
// (no code page set, too long for the LM hash's buffers) gets kNoHashField
// as its LM field, never the bytes of a hash that was not made. Null, with
// the NT hash's code recorded, when the NT hash fails (a null password).
std::optional<SmbHashFields> SmbHashFieldsOf(const char* password);

// Whether text may stand as an LM or NT field of a stored line: 32
// hexadecimal digits (either case, as files written elsewhere may keep them),
// kNoHashField or kNoPasswordField. Samba reads a line with any other field
// as malformed and drops its user, who then cannot log in.
bool IsSmbHashField(std::string_view text);

}  // namespace valt::crypt

#endif  // VALT_SDK_CRYPT_SMB_HASH_FIELDS_H_
