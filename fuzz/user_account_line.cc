// Fuzzes the split of one line of an account file stored whole (smbpasswd,
// shadow, mail), checked against a plain model of the rule: the line ends at
// its first NUL, a '#' first makes it a comment, the name is the text before
// the first separator byte, and a user's record is the line itself, stored
// under the name upper-cased (for a name of ASCII letters, their capitals).
// Input: the separator bytes ended by a NUL (none: ':', as for smbpasswd),
// then the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/account_model.h"
#include "sdk/user/user_internal.h"

using valt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\0');
  const std::string separator(end == 0 ? std::string_view(":") : input.substr(0, end));
  const std::string_view line = end == input.npos ? std::string_view() : input.substr(end + 1);

  std::string key = "unset";
  std::string record;
  using valt::user::AccountLine;
  const AccountLine kind = valt::user::SplitAccountLine(line, separator, &key, &record);

  const std::string text(line.substr(0, line.find('\0')));
  Check(record == text);
  const bool comment = !text.empty() && text[0] == '#';
  Check((kind == AccountLine::kComment) == comment);
  if (comment) return 0;
  const size_t name_end = text.find_first_of(separator);
  Check((kind == AccountLine::kNoName) == (name_end == text.npos));
  if (name_end == text.npos) return 0;
  const std::string name = text.substr(0, name_end);

  const std::optional<std::string> model_key = valt::fuzz::ModelKey(name, valt::user::kKeySize);
  Check((kind == AccountLine::kBadName) == !model_key);
  if (kind != AccountLine::kLine) {
    Check(key == "unset");
    return 0;
  }
  valt::fuzz::CheckKey(key, name, *model_key);
  return 0;
}
