// The plain models the account fuzz targets check the user and group units
// against, written from the rules rather than from the units' code: fields
// cut byte by byte, numbers read the way the device's atoi reads them, names
// upper-cased into their keys, and an input cut into the two texts a target
// unpacks one after the other.
#ifndef VALT_FUZZ_ACCOUNT_MODEL_H_
#define VALT_FUZZ_ACCOUNT_MODEL_H_

#include <valt/unicode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valt::fuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// The text cut at every separator, empty fields kept.
inline std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// The span [at, at + size) lies inside the block of cb bytes.
inline void CheckInside(const void* block, size_t cb, const void* at, size_t size) {
  const char* start = static_cast<const char*>(block);
  const char* p = static_cast<const char*>(at);
  Check(p >= start && p + size <= start + cb);
}

// The text and its NUL lie inside the block of cb bytes, and the text is the
// expected one.
inline void CheckText(const void* block, size_t cb, const char* text, std::string_view expected) {
  CheckInside(block, cb, text, expected.size() + 1);
  Check(std::string_view(text) == expected);
}

// A number field as the device's atoi reads it: its 32-bit long holds a
// number beyond the range to the nearest end.
inline int DeviceAtoi(std::string_view field) {
  return static_cast<int>(std::clamp<long long>(
      std::strtoll(std::string(field).c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

// The input up to its first NUL, cut at its first newline; the second text
// is empty when there is none.
struct TwoTexts {
  std::string first;
  std::string second;
};

inline TwoTexts CutAtNewline(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.c_str();
  const size_t newline = text.find('\n');
  return {text.substr(0, newline), newline == text.npos ? std::string() : text.substr(newline + 1)};
}

// The key of a name: upper-cased into size bytes with its NUL, or none when
// it does not fit. An ASCII name shorter than size always fits.
inline std::optional<std::string> ModelKey(const std::string& name, int size) {
  std::vector<char> upper(static_cast<size_t>(size));
  const int length = VLIBUnicodeUTF8StrUpper(name.c_str(), upper.data(), size);
  const bool fits = length >= 0 && length < size;
  const bool ascii = std::ranges::all_of(name, [](char c) { return (c & 0x80) == 0; });
  if (ascii && name.size() < static_cast<size_t>(size)) Check(fits);
  if (!fits) return std::nullopt;
  return std::string(upper.data(), static_cast<size_t>(length));
}

// A key a unit stored for name: without a NUL, the model's key, and for an
// ASCII name its capitals.
inline void CheckKey(const std::string& key, const std::string& name,
                     const std::string& model_key) {
  Check(key.find('\0') == std::string::npos);
  Check(key == model_key);
  std::string capitals;
  for (const char c : name) {
    if ((c & 0x80) != 0) return;
    capitals.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  Check(key == capitals);
}

}  // namespace valt::fuzz

#endif  // VALT_FUZZ_ACCOUNT_MODEL_H_
