// Arbitrary bytes into a code page: the first byte picks the code-page index
// (a few beyond the table included), the rest is the NUL-terminated text.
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
  if (size == 0) return 0;
  const int index = data[0] % (VLIB_UNICODE_CP_COUNT + 2);
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* text = input.c_str();

  const int measured = VLIBUnicodeStrUTF8ToCP(index, text, nullptr, 0);
  Check(measured >= -1);
  if (index >= VLIB_UNICODE_CP_COUNT) Check(measured == -1);
  for (const int dst_size :
       {1, 3, 16, measured, measured + 1, 4 * static_cast<int>(input.size()) + 8}) {
    if (dst_size <= 0) continue;
    std::vector<char> dst(dst_size, 'x');
    const int result = VLIBUnicodeStrUTF8ToCP(index, text, dst.data(), dst_size);
    Check(result == measured);
    if (result < 0) continue;
    // Terminated inside the buffer; empty when the result does not fit.
    const size_t kept = strnlen(dst.data(), dst_size);
    Check(kept < static_cast<size_t>(dst_size));
    Check(kept <= static_cast<size_t>(result < dst_size ? result : 0));
  }
  return 0;
}
