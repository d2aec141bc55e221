// Fuzzes the reading of one line of "/etc/group" by the group cache's build,
// checked against a plain model of the rule: the line ends at its first NUL,
// a '#' first makes it a comment, it needs three ':', the name is the text
// before the first one and must be upper-cased into 129 bytes, the gid field
// is read like the device's atoi (its 32-bit long holds a number beyond the
// range to the nearest end) and must be a number, and the line is its head
// (name, password and gid fields), a ':' and its members. Input: the line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/account_model.h"
#include "sdk/group/group_cache.h"

using valt::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  using valt::group::GroupLine;
  valt::group::GroupLineParts parts;
  parts.key = "unset";
  const GroupLine kind = valt::group::SplitGroupLine(line, &parts);

  const std::string text(line.substr(0, line.find('\0')));
  const bool comment = !text.empty() && text[0] == '#';
  Check((kind == GroupLine::kComment) == comment);
  if (comment) return 0;
  size_t colons[3];
  size_t found = 0;
  for (size_t at = 0; at < text.size() && found < 3; ++at) {
    if (text[at] == ':') colons[found++] = at;
  }
  Check((kind == GroupLine::kShort) == (found < 3));
  if (found < 3) return 0;
  const std::string name = text.substr(0, colons[0]);
  Check(parts.name == name);

  const std::optional<std::string> key = valt::fuzz::ModelKey(name, valt::group::kGroupKeySize);
  Check((kind == GroupLine::kBadName) == !key);
  if (!key) return 0;

  const std::string gid_field = text.substr(colons[1] + 1, colons[2] - colons[1] - 1);
  Check(parts.head == text.substr(0, colons[2]));
  Check(parts.members == text.substr(colons[2] + 1));
  Check(parts.head + ":" + parts.members == text);
  Check(parts.gid == valt::fuzz::DeviceAtoi(gid_field));
  const bool number = parts.gid != 0 || (!gid_field.empty() && gid_field[0] == '0');
  Check((kind == GroupLine::kBadGid) == !number);
  if (!number) {
    Check(parts.key == "unset");
    return 0;
  }
  Check(kind == GroupLine::kGroup);
  valt::fuzz::CheckKey(parts.key, name, *key);
  return 0;
}
