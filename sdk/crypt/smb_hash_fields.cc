/*
 * Builds the LM and NT fields of an smbpasswd line from a clear-text password, and checks whether
 * stored text has one of the forms a field may take. The NT hash is made first and its failure
 * ends the call; a failed LM hash only puts kNoHashField in its place.
 */
#include "crypt/smb_hash_fields.h"

#include <valt/crypt.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace valt::crypt {

namespace {

constexpr size_t kHashSize = 16;

std::string Hex(const std::array<unsigned char, kHashSize>& hash) {
  std::string hex;
  for (const unsigned char byte : hash) {
    char digits[3];
    // %02X gives two upper-case digits per byte; the third char holds snprintf's terminator, so 16
    // bytes become 32 digits.
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

std::optional<SmbHashFields> SmbHashFieldsOf(const char* password) {
  std::array<unsigned char, kHashSize> nt{};
  if (VALTEncodingSmbMD4Hash(password, nt.data(), nt.size()) < 0) return std::nullopt;
  std::array<unsigned char, kHashSize> lm{};
  if (VALTEncodingSmbLMHash(password, lm.data(), lm.size()) < 0) {
    return SmbHashFields{std::string(kNoHashField), Hex(nt)};
  }
  return SmbHashFields{Hex(lm), Hex(nt)};
}

bool IsSmbHashField(std::string_view text) {
  if (text == kNoHashField || text == kNoPasswordField) return true;
  // The placeholders need the check above: 'X', 'N', 'O' and the blank are not hexadecimal digits.
  return text.size() == 2 * kHashSize && std::all_of(text.begin(), text.end(), IsHexDigit);
}

}  // namespace valt::crypt
