/*
 * Decodes form text in two steps: DecodeForm cuts the form at '&' and at each pair's first '=',
 * and only then runs DecodeFormText on each side. An escaped '&' or '=' (%26, %3D) therefore ends
 * up inside a name or value instead of splitting it, and "a=1=2" keeps "1=2" as its value.
 */
#include "form_decode.h"

namespace cvcgi {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeFormText(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      // Two hex digits make one byte, high digit first: "%4a" gives 4*16+10 = 74, 'J'. i then
      // skips both digits, and the loop's ++i moves past the last one.
      decoded.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  return decoded;
}

std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view form) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!form.empty()) {
    const size_t end = form.find('&');
    const std::string_view pair = form.substr(0, end);
    form = end == std::string_view::npos ? std::string_view() : form.substr(end + 1);
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace_back(DecodeFormText(pair), std::string());
    } else {
      pairs.emplace_back(DecodeFormText(pair.substr(0, equals)),
                         DecodeFormText(pair.substr(equals + 1)));
    }
  }
  return pairs;
}

}  // namespace cvcgi
