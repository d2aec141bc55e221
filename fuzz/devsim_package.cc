// Package descriptions: refused with a message naming the line, or parsed
// into VERSION keys and plain file names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devsim/fixtures/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  devsim::Package package;
  std::string error;
  if (!devsim::ParsePackage(text, "fuzz", "", &package, &error)) {
    if (error.rfind("fuzz:", 0) != 0) std::abort();
    return 0;
  }
  for (const devsim::Package::File& file : package.files) {
    if (file.name.empty() || file.name.find('/') != std::string::npos || file.name == "." ||
        file.name == ".." || file.name == "VERSION") {
      std::abort();
    }
  }
  return 0;
}
