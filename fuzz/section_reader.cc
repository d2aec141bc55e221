// Reading an ini-style section over arbitrary bytes: the first line of the
// input is the section name, the rest the file's content.
#include <valt/file.h>
#include <valt/hash.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/bdb_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string name(split == input.npos ? std::string_view() : input.substr(0, split));
  const std::string_view content = split == input.npos ? input : input.substr(split + 1);

  valt::fuzz::BdbFuzzFile file(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  if (!file.ok()) return 0;
  PVLIBSZHASH hash = PslVLIBSzHashAlloc(0);
  if (hash == nullptr) return 0;
  const int count = VLIBFileGetSection(file.path().c_str(), name.c_str(), &hash);
  if (count >= 0 && count != hash->nUsed) __builtin_trap();
  VLIBSzHashFree(hash);
  return 0;
}
