// Fuzzes the reading of one "wbinfo -u" output line: only the error line is
// taken as an error, a domain user's record is its name (the text before the
// line's last ':') followed by ":x:-1:-1:::", and its key always fits the
// key buffer and reads back as the record's name upper-cased.
#include <valt/unicode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/user/user_internal.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string key;
  std::string record;
  using valt::user::WbinfoLine;
  const WbinfoLine kind = valt::user::ParseWbinfoLine(line, &key, &record);
  const bool error_line = line.substr(0, 29) == "Error looking up domain users";
  Check((kind == WbinfoLine::kError) == error_line);
  const size_t colon = line.rfind(':');
  if (!error_line) Check((kind == WbinfoLine::kNoName) == (colon == line.npos));
  if (kind != WbinfoLine::kUser) return 0;
  const std::string name(line.substr(0, colon));
  Check(record == name + ":x:-1:-1:::");
  Check(key.size() < static_cast<size_t>(valt::user::kDomainKeySize));
  Check(key.find('\0') == std::string::npos);
  char upper[valt::user::kDomainKeySize];
  Check(VLIBUnicodeUTF8StrUpper(name.c_str(), upper, sizeof upper) == static_cast<int>(key.size()));
  Check(key == upper);
  return 0;
}
