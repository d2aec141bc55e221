// The string cipher: one rotor and one reflector, stepped by a fast and a slow
// counter. The reflector pairs every byte value with another, so the same
// operation with the same key deciphers.
#include "netbkp/crypt_str_crypt.h"

#include <crypt.h>
#include <valt/netbkp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "internal/c_boundary.h"
#include "internal/syslog.h"

namespace {

constexpr char kUnit[] = "crypt_str_crypt";
constexpr char kFunction[] = "VALTStrCrypt";

// The key is the start of the DES crypt text of a fixed pass phrase: 12
// characters and the NUL, which the set-up reads as the key's 13th byte.
constexpr char kPassPhrase[] = "WYMYR_2.4";
constexpr char kSalt[] = "QJ";
constexpr size_t kKeySize = 13;

constexpr int32_t kFirstSeed = 824;
constexpr int32_t kSeedModulus = 65521;

valt::netbkp::CipherTables tables;
uint8_t key[kKeySize];

// The key from the pass phrase; false when crypt gives no usable text, and
// the key is then left all zeros.
bool MakeKey() {
  std::memset(key, 0, sizeof key);
  auto data = std::make_unique<crypt_data>();
  const char* text = crypt_r(kPassPhrase, kSalt, data.get());
  // libcrypt reports a failure as a text beginning with '*'.
  if (text == nullptr || text[0] == '*') return false;
  std::memcpy(key, text, strnlen(text, kKeySize - 1));
  return true;
}

// The seed is a 32-bit signed number that wraps on overflow.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Fills the three tables from the key; false when the key cannot be made.
bool SetUp() {
  tables.rotor.fill(0);
  tables.reflector.fill(0);
  tables.inverse.fill(0);
  const bool keyed = MakeKey();

  int32_t seed = kFirstSeed;
  for (size_t i = 0; i < kKeySize; ++i) {
    seed = Wrap(static_cast<int64_t>(seed) * key[i] + static_cast<int64_t>(i));
  }
  for (int i = 0; i < 256; ++i) tables.rotor[i] = static_cast<uint8_t>(i);
  for (int j = 0; j < 256; ++j) {
    seed = Wrap(static_cast<int64_t>(seed) * 5 + key[j % kKeySize]);
    const int32_t r = seed % kSeedModulus;  // the remainder takes the seed's sign
    const uint32_t bits = static_cast<uint32_t>(r);
    const int k = 255 - j;
    int ic = static_cast<int>((bits & 0xFF) % static_cast<uint32_t>(k + 1));
    std::swap(tables.rotor[k], tables.rotor[ic]);
    // A zero entry is one not paired yet; entry 0 is always paired before k
    // reaches 0, so the modulus is never 0.
    if (tables.reflector[k] != 0 || k == 0) continue;
    ic = static_cast<int>(((bits >> 8) & 0xFF) % static_cast<uint32_t>(k));
    while (tables.reflector[ic] != 0) ic = (ic + 1) % k;
    tables.reflector[k] = static_cast<uint8_t>(ic);
    tables.reflector[ic] = static_cast<uint8_t>(k);
  }
  for (int i = 0; i < 256; ++i) tables.inverse[tables.rotor[i]] = static_cast<uint8_t>(i);
  return keyed;
}

int Encipher(const char* input, char* output, int size) {
  const size_t length = std::strlen(input);
  if (size <= 0 || static_cast<size_t>(size) <= length) {
    valt::SysLog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kUnit, kFunction, __LINE__);
    return -1;
  }
  // Without its key the cipher would not be the one stored secrets were made
  // with: nothing is written then.
  if (!SetUp()) {
    valt::SysLog(LOG_ERR, "%s %s(%d): crypt() failed!!", kUnit, kFunction, __LINE__);
    return -1;
  }
  std::memset(output, 0, static_cast<size_t>(size));
  unsigned fast = 0;
  unsigned slow = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned c = static_cast<unsigned char>(input[i]);
    unsigned t = tables.rotor[(c + fast) & 0xFF];
    t = tables.reflector[(t + slow) & 0xFF];
    t = tables.inverse[(t - slow) & 0xFF];
    output[i] = static_cast<char>((t - fast) & 0xFF);
    if (++fast == 256) {
      fast = 0;
      slow = (slow + 1) & 0xFF;
    }
  }
  return 0;
}

}  // namespace

namespace valt::netbkp {

const CipherTables& CurrentCipherTables() { return tables; }

}  // namespace valt::netbkp

extern "C" {

VALT_API int VALTStrCrypt(const char* szInput, char* szOutput, int cbOutput) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szInput == nullptr || szOutput == nullptr) {
      valt::SysLog(LOG_ERR, "%s %s(%d): wrong parameters", kUnit, kFunction, __LINE__);
      return -1;
    }
    return Encipher(szInput, szOutput, cbOutput);
  });
}

VALT_API void VALTStrCryptInit(void) noexcept {
  valt::Guarded(kUnit, [&] { SetUp(); });
}

}  // extern "C"
