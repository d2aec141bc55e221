// The arguments of "devsim run", NUL-separated: parsed or refused with a
// message, never a crash. A help request before "--" is taken wherever it
// stands and runs nothing, so it has no command; any other parse has a
// program, and its command line ends with its null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devsim/run/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\0') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  devsim::RunOptions options;
  std::string error;
  if (devsim::ParseRunOptions(static_cast<int>(words.size()), argv.data(), &options, &error)) {
    if (options.help) {
      if (!options.command.empty()) __builtin_trap();
    } else if (options.command.size() < 2 || options.command.back() != nullptr) {
      __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
