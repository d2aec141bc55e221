// Fuzzes the colon escape: encoding then decoding gives the text back, and
// neither side writes beyond the size it is given, whatever the input. Every
// buffer is a heap block of exactly the size passed, so ASan sees any overrun.
#include <valt/string.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::unique_ptr<char[]> Block(size_t size) { return std::make_unique<char[]>(size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses a destination size for the cramped runs.
  const int cramped = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const char* plain = text.c_str();  // up to the first NUL
  const size_t length = std::strlen(plain);

  size_t escaped = 0;
  for (size_t i = 0; i < length; ++i) escaped += plain[i] == ':' || plain[i] == ';';
  const size_t encoded_size = length + escaped + 1;
  auto encoded = Block(encoded_size);
  Check(VLIBStrEncodeColon(plain, encoded.get(), static_cast<int>(encoded_size)) ==
        static_cast<int>(encoded_size - 1));
  Check(std::strchr(encoded.get(), ':') == nullptr);
  auto decoded = Block(encoded_size);
  Check(VLIBStrDecodeColon(encoded.get(), decoded.get(), static_cast<unsigned>(encoded_size)) ==
        static_cast<int>(length));
  Check(std::strcmp(decoded.get(), plain) == 0);

  // Too small for the whole result: refused, with nothing written past the end.
  auto small = Block(cramped > 0 ? cramped : 1);
  const int small_result = VLIBStrEncodeColon(plain, small.get(), cramped);
  Check(small_result ==
        (static_cast<size_t>(cramped) >= encoded_size ? static_cast<int>(encoded_size - 1) : -1));

  // Any text decodes safely into exactly its own length plus a NUL.
  auto raw = Block(length + 1);
  const int raw_result = VLIBStrDecodeColon(plain, raw.get(), static_cast<unsigned>(length + 1));
  Check(raw_result >= 0 && static_cast<size_t>(raw_result) <= length);
  Check(std::strlen(raw.get()) == static_cast<size_t>(raw_result));
  return 0;
}
