// The LM hash: the password upper-cased, in the device's DOS code page, cut
// or padded to 14 bytes, used as two DES keys that each encrypt "KGS!@#$%".
#include <nettle/des.h>
#include <valt/conf.h>
#include <valt/crypt.h>
#include <valt/error.h>
#include <valt/unicode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "encoding_smb_lm_hash";

constexpr int kHashSize = 16;
// The upper-cased and the converted password each have 128 bytes, their
// terminator included: a longer password has no LM hash.
constexpr int kTextSize = 128;
// Two DES keys of 7 bytes each.
constexpr size_t kKeyMaterialSize = 14;
constexpr std::array<uint8_t, DES_BLOCK_SIZE> kMagic = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

// Spreads 56 key bits over the high seven bits of eight bytes; the parity
// bits stay 0, which DES ignores.
std::array<uint8_t, DES_KEY_SIZE> DesKey(const uint8_t* b) {
  const std::array<uint8_t, DES_KEY_SIZE> k = {
      static_cast<uint8_t>(b[0] >> 1),
      static_cast<uint8_t>((b[0] & 0x01) << 6 | b[1] >> 2),
      static_cast<uint8_t>((b[1] & 0x03) << 5 | b[2] >> 3),
      static_cast<uint8_t>((b[2] & 0x07) << 4 | b[3] >> 4),
      static_cast<uint8_t>((b[3] & 0x0F) << 3 | b[4] >> 5),
      static_cast<uint8_t>((b[4] & 0x1F) << 2 | b[5] >> 6),
      static_cast<uint8_t>((b[5] & 0x3F) << 1 | b[6] >> 7),
      static_cast<uint8_t>(b[6] & 0x7F),
  };
  std::array<uint8_t, DES_KEY_SIZE> key{};
  std::transform(k.begin(), k.end(), key.begin(), [](uint8_t v) { return uint8_t(v << 1); });
  return key;
}

void EncryptMagic(const uint8_t* half, uint8_t* out) {
  des_ctx ctx;
  // Nettle reports a weak key (the empty password gives one) but sets it up
  // like any other; the LM hash uses whatever key the password makes.
  static_cast<void>(des_set_key(&ctx, DesKey(half).data()));
  des_encrypt(&ctx, DES_BLOCK_SIZE, out, kMagic.data());
}

int LmHash(const char* password, unsigned char* out) {
  char upper[kTextSize] = "";
  if (VLIBUnicodeUTF8StrUpper(password, upper, sizeof upper) < 0) return -1;
  // A result that does not fit leaves the buffer empty.
  if (password[0] != '\0' && upper[0] == '\0') return -1;
  int code_page = 0;
  if (VALTConfGetCodePage(VALT_CODEPAGE_SMB, &code_page) < 0) return -1;
  char converted[kTextSize] = "";
  if (VLIBUnicodeStrUTF8ToCP(code_page, upper, converted, sizeof converted) < 0) return -1;
  if (upper[0] != '\0' && converted[0] == '\0') return -1;

  std::array<uint8_t, kKeyMaterialSize> key_material{};
  std::memcpy(key_material.data(), converted, strnlen(converted, kKeyMaterialSize));
  std::array<uint8_t, kHashSize> hash{};
  EncryptMagic(key_material.data(), hash.data());
  EncryptMagic(key_material.data() + kKeyMaterialSize / 2, hash.data() + DES_BLOCK_SIZE);
  std::memcpy(out, hash.data(), hash.size());
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTEncodingSmbLMHash(const char* szPasswd, unsigned char* pOut, int cbOut) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pOut == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    if (cbOut < kHashSize) return valt::Fail(ERR_BUFFER_TOO_SMALL, kUnit, __LINE__);
    // A null password is refused by the upper-casing (ERR_BAD_PARAMETER).
    return LmHash(szPasswd, pOut);
  });
}

}  // extern "C"
