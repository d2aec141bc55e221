// The standard Base64 alphabet and its decode table.
#ifndef VALT_SDK_BASE64_BASE64_ALPHABET_H_
#define VALT_SDK_BASE64_BASE64_ALPHABET_H_

#include <array>
#include <cstdint>

namespace valt::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A byte that is no alphabet character ('=' and 128-255 included).
inline constexpr int8_t kInvalid = -1;

// The 6-bit value of each byte, or kInvalid.
inline constexpr std::array<int8_t, 256> kDecodeTable = [] {
  std::array<int8_t, 256> table{};
  table.fill(kInvalid);
  for (int value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<int8_t>(value);
  }
  return table;
}();

}  // namespace valt::base64

#endif  // VALT_SDK_BASE64_BASE64_ALPHABET_H_
