#include "crypt/smb_hash_fields.h"

#include <valt/crypt.h>

#include <array>
#include <cstdio>

namespace valt::crypt {

namespace {

constexpr size_t kHashSize = 16;

std::string Hex(const std::array<unsigned char, kHashSize>& hash) {
  std::string hex;
  for (const unsigned char byte : hash) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += digits;
  }
  return hex;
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

}  // namespace valt::crypt
