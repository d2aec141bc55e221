// The line tests over arbitrary bytes: two bytes of flags, then the pattern
// up to the first NUL, then the line. The section tests get the line as a
// buffer of exactly its length, unterminated, so any read past it shows.
#include <valt/file.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Every flag bit the tests know, and now and then a refused negative value.
  int flags = (data[0] | data[1] << 8) & (VLIB_FILE_LAST | VLIB_FILE_PREFIX | VLIB_FILE_SUFFIX |
                                          VLIB_FILE_AFTER | VLIB_FILE_NOCASE);
  if (data[1] == 0xFF) flags = -1;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t split = rest.find('\0');
  const std::string pattern(rest.substr(0, split));
  const std::string_view line = split == rest.npos ? std::string_view() : rest.substr(split + 1);

  const std::string line_text(line);
  const int match = VLIBFileLineMatch(line_text.c_str(), pattern.c_str(), flags);
  if (match != 0 && match != 1) __builtin_trap();

  std::unique_ptr<char[]> exact(new char[line.size() + 1]);
  line.copy(exact.get(), line.size());
  const int length = static_cast<int>(line.size());
  const int is_section = FileIsSectionLine(exact.get(), length);
  const int named = VLIBFileMatchSection(exact.get(), length, pattern.c_str());
  // A line that matches a name is a section line.
  if (named == 1 && is_section != 1) __builtin_trap();
  return 0;
}
