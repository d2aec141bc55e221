// Arbitrary bytes, as one NUL-terminated password, through the NT hash's UTF-8
// decoding. Whatever the input, the hash succeeds and writes its 16 bytes
// only; for well-formed UTF-8 it is the MD4 of the text's UTF-16LE units as
// ICU decodes them, cut after 127 units without splitting a surrogate pair.
#include <nettle/md4.h>
#include <unicode/ustring.h>
#include <valt/crypt.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr size_t kHashSize = 16;
constexpr int32_t kTextUnits = 127;

// The expected digest of a well-formed text, or false when ICU refuses it.
bool Expected(const char* text, uint8_t* digest) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text, -1, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> units(length + 1);
  status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), length + 1, &length, text, -1, &status);
  if (U_FAILURE(status)) return false;
  if (length > kTextUnits) {
    length = kTextUnits;
    if (U16_IS_LEAD(units[length - 1])) --length;
  }
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < length; ++i) {
    bytes.push_back(static_cast<uint8_t>(units[i] & 0xFF));
    bytes.push_back(static_cast<uint8_t>(units[i] >> 8));
  }
  md4_ctx ctx;
  md4_init(&ctx);
  md4_update(&ctx, bytes.size(), bytes.data());
  md4_digest(&ctx, kHashSize, digest);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* password = input.c_str();  // up to the first NUL

  // A block of exactly 16 bytes: ASan sees any write beyond them.
  auto out = std::make_unique<unsigned char[]>(kHashSize);
  Check(VALTEncodingSmbMD4Hash(password, out.get(), kHashSize) == 0);
  uint8_t expected[kHashSize];
  if (Expected(password, expected)) Check(std::memcmp(out.get(), expected, kHashSize) == 0);

  // Deterministic, and a buffer one byte short is refused untouched.
  auto again = std::make_unique<unsigned char[]>(kHashSize);
  Check(VALTEncodingSmbMD4Hash(password, again.get(), kHashSize) == 0);
  Check(std::memcmp(out.get(), again.get(), kHashSize) == 0);
  auto small = std::make_unique<unsigned char[]>(kHashSize - 1);
  std::memset(small.get(), 0xEE, kHashSize - 1);
  Check(VALTEncodingSmbMD4Hash(password, small.get(), kHashSize - 1) == -1);
  for (size_t i = 0; i < kHashSize - 1; ++i) Check(small[i] == 0xEE);
  return 0;
}
