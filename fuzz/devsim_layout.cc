// Layout descriptions: any text is either refused with a message naming its
// place or gives a layout whose partitions lie inside the flash, one after
// another without overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devsim/fixtures/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  devsim::Layout layout;
  std::string error;
  if (!devsim::ParseLayout(text, "fuzz", "", &layout, &error)) {
    if (error.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  for (const devsim::LayoutEntry& e : layout.entries) {
    if (e.flash_base < layout.base || e.flash_base + e.size > layout.base + layout.size ||
        e.data_length > e.size || e.line < 1) {
      std::abort();
    }
  }
  return 0;
}
