// The marker of a commit of several files (and the record of a batch's
// renames), which the next caller reads back: whatever the text, the parse
// either refuses it or gives pairs that make exactly the text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/replace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pairs = valt::ParseLinePairs(text);
  if (!pairs) return 0;
  std::string again;
  for (const auto& [first, second] : *pairs) {
    if (first.empty() || second.empty() || first.find('\n') != std::string::npos ||
        second.find('\n') != std::string::npos) {
      std::abort();
    }
    again.append(first).append("\n").append(second) += '\n';
  }
  if (again != text) std::abort();
  return 0;
}
