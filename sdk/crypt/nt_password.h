// The NT hash's text: a UTF-8 password decoded into the UTF-16 units that SMB
// clients hash, kept apart from the digest so that tests and the hash share
// one decoder.
#ifndef VALT_SDK_CRYPT_NT_PASSWORD_H_
#define VALT_SDK_CRYPT_NT_PASSWORD_H_

#include <cstdint>
#include <string>

namespace valt::crypt {

// The hashed text has at most 127 units: its working buffer of 128 always
// ends with a terminator.
inline constexpr size_t kNtTextUnits = 127;

struct NtPassword {
  std::u16string units;  // at most kNtTextUnits, never half a surrogate pair
  // Characters decoded before an ill-formed UTF-8 character that ended the
  // text, or -1 when none did.
  int bad_after = -1;
};

// Decodes the password one character at a time: a byte below 0x80, a two- or
// three-byte sequence (their value taken as it is, overlong forms and
// surrogate values included, so that a two-byte NUL ends the text), or a
// four-byte sequence of a character from U+10000 to U+10FFFF, which becomes a
// surrogate pair. Anything else ends the text. Decoding stops once 128 units
// are filled; the text is then cut to 127 units, leaving out a pair that
// would be cut in two.
NtPassword DecodeNtPassword(const char* password);

}  // namespace valt::crypt

#endif  // VALT_SDK_CRYPT_NT_PASSWORD_H_
