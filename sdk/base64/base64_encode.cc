// The one-line encoder and its static result buffer.
#include <valt/base64.h>

#include <cstddef>
#include <cstring>

#include "base64/base64_alphabet.h"

namespace {

using valt::base64::kAlphabet;

// The result text is terminated by the clearing, so the buffer holds at most
// (2048 - 1) / 4 = 511 groups of four characters.
constexpr size_t kMaxGroups = (VLIB_BASE64_RESULT_SIZE - 1) / 4;

char g_result[VLIB_BASE64_RESULT_SIZE];

// Groups that the encoder takes (each starts before the end on a non-zero
// byte), counted up to one more than the buffer holds.
size_t CountGroups(const unsigned char* input, size_t count) {
  size_t groups = 0;
  for (size_t start = 0; groups <= kMaxGroups && start < count && input[start] != 0; start += 3) {
    ++groups;
  }
  return groups;
}

}  // namespace

extern "C" {

VALT_API char Base64EncodeChar(int value) { return kAlphabet[value & 63]; }

VALT_API char* SzBase64EncodeOneLine(const void* pInput, int cbInput) {
  if (pInput == nullptr) return nullptr;
  const auto* input = static_cast<const unsigned char*>(pInput);
  const size_t count = cbInput > 0 ? static_cast<size_t>(cbInput) : 0;
  const size_t groups = CountGroups(input, count);
  // A text that would not fit is refused rather than written past the buffer.
  if (groups > kMaxGroups) return nullptr;
  std::memset(g_result, 0, sizeof g_result);
  char* out = g_result;
  for (size_t group = 0; group < groups; ++group) {
    const size_t start = group * 3;
    const size_t left = count - start;
    const unsigned b0 = input[start];
    const unsigned b1 = left > 1 ? input[start + 1] : 0;
    const unsigned b2 = left > 2 ? input[start + 2] : 0;
    const unsigned bits = (b0 << 16) | (b1 << 8) | b2;
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[(bits >> 12) & 63];
    out[2] = left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
    out[3] = left > 2 ? kAlphabet[bits & 63] : '=';
    out += 4;
  }
  return g_result;
}

}  // extern "C"
