// The rsync daemon's "auth users" line.
#include "netbkp/auth_users.h"

#include <strings.h>
#include <valt/string.h>

#include "file/fields.h"

namespace valt::netbkp {

namespace {

constexpr std::string_view kKey = "auth users";
constexpr std::string_view kPrefix = "auth users = ";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsAuthUsersLine(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  // Matching is case-sensitive and needs exactly one space inside the key, so "auth  users" or
  // "Auth Users" is not the line.
  if (line.substr(at, kKey.size()) != kKey) return false;
  at += kKey.size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  // Only blanks may come between the key and '='; "auth usersx = root" fails here because 'x' is
  // neither.
  return at < line.size() && line[at] == '=';
}

std::optional<std::vector<std::string>> AuthUsersOf(std::string_view line) {
  const size_t equals = line.find('=');
  // Without '=' the list is empty. With one, everything after the first '=' is kept, so "auth
  // users = a=b" yields the single name "a=b".
  std::string list(equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1));
  const int length = VLIBStrTrimSpace(list.data(), nullptr);
  // A negative length from the trim is the failure case and gives no list at all.
  if (length < 0) return std::nullopt;
  list.resize(static_cast<size_t>(length));
  std::vector<std::string> names;
  for (const std::string_view item : SplitFields(list, ',')) {
    if (!item.empty()) names.emplace_back(item);
  }
  return names;
}

bool SameAccountName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int FindAuthUser(const std::vector<std::string>& names, const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameAccountName(names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string AuthUsersLine(const std::vector<std::string>& names) {
  std::string line(kPrefix);
  // The lone comma reads back through AuthUsersOf as no names, since the empty items on both sides
  // of it are dropped.
  if (names.empty()) return line + ',';
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += names[i];
  }
  return line;
}

}  // namespace valt::netbkp
