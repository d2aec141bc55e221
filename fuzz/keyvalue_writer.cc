// Setting a key over arbitrary file content, then reading it back: the first
// line of the input is the key, the second the value, the rest the file. A key
// and value that trimming leaves as they are must read back unchanged, and no
// temporary file may stay behind. Works in a per-process directory on tmpfs
// when there is one.
#include <valt/error.h>
#include <valt/file.h>
#include <valt/string.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/work_file.h"

namespace {

std::string NextLine(std::string_view* input) {
  const size_t end = input->find('\n');
  const std::string_view line = input->substr(0, end);
  input->remove_prefix(end == input->npos ? input->size() : end + 1);
  return std::string(line.substr(0, line.find('\0')));
}

bool TrimsToItself(const std::string& text) {
  std::string copy = text;
  VLIBStrTrimSpace(copy.data(), nullptr);
  return std::strcmp(copy.c_str(), text.c_str()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string key = NextLine(&input);
  const std::string value = NextLine(&input);
  static const valt::fuzz::WorkFile file("keyvalue", "valtinfo.conf");
  const std::string& path = file.path();
  file.Write(input);
  const bool refused =
      key.empty() || key.find_first_of("=\r") != key.npos || value.find('\r') != value.npos;
  const int result = VLIBFileSetKeyValue(path.c_str(), key.c_str(), value.c_str(), nullptr);
  if (result != (refused ? -1 : 1)) __builtin_trap();
  if (!file.Alone()) __builtin_trap();
  const bool readable = !refused && !value.empty() && key[0] != '#' && key[0] != ';' &&
                        TrimsToItself(key) && TrimsToItself(value);
  if (readable) {
    std::string read(value.size() + 1, 'x');
    if (VLIBFileGetKeyValue(path.c_str(), key.c_str(), read.data(), static_cast<int>(read.size()),
                            0) != static_cast<int>(read.size()) ||
        std::strcmp(read.c_str(), value.c_str()) != 0) {
      __builtin_trap();
    }
  }
  return 0;
}
