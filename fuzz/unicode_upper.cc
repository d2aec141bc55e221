// Arbitrary bytes, as one NUL-terminated text, through the Unicode case
// mapping, comparison and character count.
#include <valt/unicode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const char* text = input.c_str();  // up to the first NUL
  const int length = static_cast<int>(std::strlen(text));

  const int measured = VLIBUnicodeUTF8StrUpper(text, nullptr, 0);
  Check(measured >= -1);
  for (const int dst_size : {1, 2, 7, length + 1, 3 * length + 1, measured + 1}) {
    if (dst_size <= 0) continue;
    std::vector<char> dst(dst_size, 'x');
    const int result = VLIBUnicodeUTF8StrUpper(text, dst.data(), dst_size);
    Check(result == measured);
    if (result < 0) continue;
    // The upper-cased text, or the empty text when it does not fit.
    Check(std::strlen(dst.data()) == static_cast<size_t>(result < dst_size ? result : 0));
  }

  const int count = VLIBUnicodeUTF8StrCountChar(text);
  Check(count >= -1 && count <= length);
  Check((count < 0) == (measured < 0));

  // The two halves compared both ways: one order is the other reversed.
  const std::string first(text, length / 2);
  const std::string second(text + length / 2);
  const int forward = VLIBUnicodeUTF8StrCaseCmp(first.c_str(), second.c_str());
  const int backward = VLIBUnicodeUTF8StrCaseCmp(second.c_str(), first.c_str());
  Check(forward >= -2 && forward <= 1);
  if (forward != -2 && backward != -2) Check(forward == -backward);
  if (measured >= 0) Check(VLIBUnicodeUTF8StrCaseCmp(text, text) == 0);
  return 0;
}
