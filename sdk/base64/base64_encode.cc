// The one-line encoder and its static result buffer.
#include <valt/base64.h>

#include <cstddef>
#include <cstring>

#include "base64/base64_alphabet.h"

namespace {

using valt::base64::kAlphabet;

// The result text is terminated by the clearing, so the buffer holds at most
// (2048 - 1) / 4 = 511 groups of four characters: 1533 input bytes.
constexpr size_t kMaxGroups = (VLIB_BASE64_RESULT_SIZE - 1) / 4;
constexpr size_t kMaxInput = kMaxGroups * 3;

char g_result[VLIB_BASE64_RESULT_SIZE];

// True when the encoding of count bytes, which stops at a zero byte that
// starts a group, needs more groups than the buffer holds.
bool TooLong(const unsigned char* input, size_t count) {
  if (count <= kMaxInput) return false;
  for (size_t start = 0; start < kMaxInput; start += 3) {
    if (input[start] == 0) return false;
  }
  return input[kMaxInput] != 0;
}

void EncodeGroup(unsigned bits, char* out) {
  out[0] = kAlphabet[bits >> 18];
  out[1] = kAlphabet[(bits >> 12) & 63];
  out[2] = kAlphabet[(bits >> 6) & 63];
  out[3] = kAlphabet[bits & 63];
}

}  // namespace

extern "C" {

VALT_API char Base64EncodeChar(int value) noexcept { return kAlphabet[value & 63]; }

VALT_API char* SzBase64EncodeOneLine(const void* pInput, int cbInput) noexcept {
  if (pInput == nullptr) return nullptr;
  const auto* input = static_cast<const unsigned char*>(pInput);
  const size_t count = cbInput > 0 ? static_cast<size_t>(cbInput) : 0;
  // A text that would not fit is refused rather than written past the buffer.
  if (TooLong(input, count)) return nullptr;
  std::memset(g_result, 0, sizeof g_result);
  char* out = g_result;
  size_t start = 0;
  for (; start + 3 <= count && input[start] != 0; start += 3, out += 4) {
    EncodeGroup((input[start] << 16) | (input[start + 1] << 8) | input[start + 2], out);
  }
  // The last group, cut short by the end of the input, is padded.
  const size_t left = count - start;
  if (left > 0 && left < 3 && input[start] != 0) {
    const unsigned b1 = left == 2 ? input[start + 1] : 0;
    EncodeGroup((input[start] << 16) | (b1 << 8), out);
    out[3] = '=';
    if (left == 1) out[2] = '=';
  }
  return g_result;
}

}  // extern "C"
