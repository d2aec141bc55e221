// The board test's text rules over arbitrary texts: never a read outside the
// text, and the answers the rules promise.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/hw/board_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes given, so that the sanitizer sees any read beyond them.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string_view view(text.data(), text.size());
  const bool junior = valt::hw::UniqueNamesJunior(view);
  const bool suffix = size >= 7 && view.substr(size - 7) == "_junior";
  const bool prefix = size >= 8 && view.substr(0, 8) == "sdkdebug";
  if (junior != (suffix || prefix)) std::abort();
  if (valt::hw::UniqueNamesABoard(view) != (size >= 6)) std::abort();
  const bool line_junior = valt::hw::HwVersionLineNamesJunior(view);
  if (line_junior != (size >= 3 && view.substr(size - 3, 2) == "-j")) std::abort();
  return 0;
}
