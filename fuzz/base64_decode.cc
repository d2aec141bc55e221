// Fuzzes the one-line Base64 decoder: any text, any capacity. The output block
// has exactly the claimed capacity, so a write beyond it is an ASan finding.
// Also round-trips the input bytes through the encoder.
#include <valt/base64.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The decode of the whole text with room for every byte.
struct Reference {
  int result;
  unsigned written;
  std::unique_ptr<unsigned char[]> bytes;
};

Reference DecodeWithRoom(const char* text, unsigned length) {
  Reference ref{0, length, std::make_unique<unsigned char[]>(length + 1)};
  ref.result = Base64DecodeOneLine(text, length, ref.bytes.get(), &ref.written);
  return ref;
}

void CheckDecode(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const unsigned capacity = data[0];
  const char* text = reinterpret_cast<const char*>(data + 1);
  const auto length = static_cast<unsigned>(size - 1);

  auto output = std::make_unique<unsigned char[]>(capacity);
  unsigned written = capacity;
  const int result = Base64DecodeOneLine(text, length, capacity ? output.get() : nullptr, &written);
  Check(result == 0 || result == 1);
  Check(written <= capacity);

  // A smaller capacity drops bytes at the end and changes nothing else.
  const Reference full = DecodeWithRoom(text, length);
  Check(full.written <= length);
  Check(result == full.result);
  Check(written == (full.written < capacity ? full.written : capacity));
  Check(std::memcmp(output.get(), full.bytes.get(), written) == 0);
  // Valid text decodes to three bytes per group of four, less the padding.
  if (full.result == 1) {
    Check(length % 4 == 0);
    unsigned padding = 0;
    if (length > 0 && text[length - 1] == '=') ++padding;
    if (length > 1 && text[length - 2] == '=') ++padding;
    Check(full.written == length / 4 * 3 - padding);
  }
}

void CheckRoundTrip(const uint8_t* data, size_t size) {
  const int count = static_cast<int>(size);
  const char* text = SzBase64EncodeOneLine(data, count);
  if (size > 1533) return;  // may be refused: the result buffer holds 2047 characters
  Check(text != nullptr);
  const auto length = static_cast<unsigned>(std::strlen(text));
  Check(length % 4 == 0);
  const Reference decoded = DecodeWithRoom(text, length);
  Check(decoded.result == 1);
  // The encoder stops at a zero byte that starts a group, so the decoded bytes
  // are the input's first ones, in whole groups unless the input ended.
  Check(decoded.written <= size);
  Check(decoded.written % 3 == 0 || decoded.written == size);
  Check(std::memcmp(decoded.bytes.get(), data, decoded.written) == 0);
  Check(decoded.written == size || data[decoded.written] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDecode(data, size);
  CheckRoundTrip(data, size);
  return 0;
}
