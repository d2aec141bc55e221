// The marker of a commit of several files (and the record of a batch's
// renames), which the next caller reads back: whatever the text, the parse
// either refuses it or gives files that make exactly the text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/replace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto files = valt::ParseMarker(text);
  if (!files) return 0;
  std::string again;
  for (const valt::MarkedFile& file : *files) {
    for (const std::string* line : {&file.temp, &file.live, file.found ? &*file.found : nullptr}) {
      if (line == nullptr) continue;
      if (line->empty() || line->find('\n') != std::string::npos) std::abort();
      again.append(*line) += '\n';
    }
  }
  if (again != text) std::abort();
  return 0;
}
