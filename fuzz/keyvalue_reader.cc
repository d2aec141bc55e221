// Key/value reading over arbitrary bytes: the first line of the input is the
// key, the rest the file's content. Every line of the content also goes
// through the line test, on a copy of exactly its own size.
#include <valt/file.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/bdb_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string key(split == input.npos ? std::string_view() : input.substr(0, split));
  const std::string_view content = split == input.npos ? input : input.substr(split + 1);

  valt::fuzz::BdbFuzzFile file(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  if (!file.ok()) return 0;
  const std::string path = file.path();
  const int flags = size > 0 ? data[0] & 1 : 0;
  const int length = VLIBFileGetKeyValue(path.c_str(), key.c_str(), nullptr, 0, flags);
  if (length > 0) {
    // Exactly the size asked for, and one byte less.
    std::unique_ptr<char[]> value(new char[length]);
    if (VLIBFileGetKeyValue(path.c_str(), key.c_str(), value.get(), length, flags) != length ||
        std::strlen(value.get()) + 1 != static_cast<size_t>(length)) {
      __builtin_trap();
    }
    if (VLIBFileGetKeyValue(path.c_str(), key.c_str(), value.get(), length - 1, flags) != -1) {
      __builtin_trap();
    }
  }

  for (size_t begin = 0; begin < content.size();) {
    const size_t end = std::min(content.find('\n', begin), content.size() - 1) + 1;
    std::unique_ptr<char[]> line(new char[end - begin + 1]);
    std::memcpy(line.get(), content.data() + begin, end - begin);
    line[end - begin] = '\0';
    VLIBFileLineKeyMatch(line.get(), key.c_str());
    begin = end;
  }
  return 0;
}
