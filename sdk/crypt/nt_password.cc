#include "crypt/nt_password.h"

namespace valt::crypt {

namespace {

// The working buffer's units, its terminator's included.
constexpr size_t kBufferUnits = kNtTextUnits + 1;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The next character's value and its length in bytes, or a length of 0 for an
// ill-formed character. Never reads past a NUL: a NUL is no continuation.
struct Character {
  char32_t value = 0;
  int length = 0;
};

Character Next(const unsigned char* p) {
  if (p[0] < 0x80) return {p[0], 1};
  if ((p[0] & 0xE0) == 0xC0 && IsContinuation(p[1])) {
    return {char32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F), 2};
  }
  if ((p[0] & 0xF0) == 0xE0 && IsContinuation(p[1]) && IsContinuation(p[2])) {
    return {char32_t(p[0] & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 3};
  }
  if ((p[0] & 0xF8) == 0xF0 && IsContinuation(p[1]) && IsContinuation(p[2]) &&
      IsContinuation(p[3])) {
    const char32_t value = char32_t(p[0] & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 |
                           char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    // Only a character beyond the first plane becomes a pair.
    if (value >= 0x10000 && value <= 0x10FFFF) return {value, 4};
  }
  return {};
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

NtPassword DecodeNtPassword(const char* password) {
  NtPassword result;
  const auto* p = reinterpret_cast<const unsigned char*>(password);
  int characters = 0;
  while (result.units.size() < kBufferUnits) {
    const Character c = Next(p);
    if (c.length == 0) {
      result.bad_after = characters;
      break;
    }
    if (c.value == 0) break;
    if (c.value >= 0x10000) {
      if (result.units.size() + 2 > kBufferUnits) break;
      const char32_t v = c.value - 0x10000;
      result.units.push_back(char16_t(0xD800 | v >> 10));
      result.units.push_back(char16_t(0xDC00 | (v & 0x3FF)));
    } else {
      result.units.push_back(char16_t(c.value));
    }
    p += c.length;
    ++characters;
  }
  if (result.units.size() > kNtTextUnits) result.units.resize(kNtTextUnits);
  if (result.units.size() == kNtTextUnits && IsHighSurrogate(result.units.back())) {
    result.units.pop_back();
  }
  return result;
}

}  // namespace valt::crypt
