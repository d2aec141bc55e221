// Fuzzes the unpacking of a group record text: a text is taken exactly when
// it has four fields and a name; the record holds the name, the gid read like
// the device's atoi (its 32-bit long holds a number beyond the range to the
// nearest end) and the non-empty members other than "nobody" in order; every
// pointer and text lies inside the block the record reports; and a block
// refilled from a second text is grown, never overrun.
#include <valt/error.h>
#include <valt/group.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The model's own split, byte by byte, so that it checks the unit's rather
// than repeating it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return fields;
}

// The span [at, at + size) lies inside the record's block.
void CheckInside(const VALTGROUP* group, const void* at, size_t size) {
  const char* start = reinterpret_cast<const char*>(group);
  const char* p = static_cast<const char*>(at);
  Check(p >= start && p + size <= start + group->cbAlloc);
}

void CheckText(const VALTGROUP* group, const char* text, std::string_view expected) {
  CheckInside(group, text, expected.size() + 1);
  Check(std::string_view(text) == expected);
}

void Unpack(const std::string& text, VALTGROUP** group) {
  const std::vector<std::string_view> fields = Split(text, ':');
  const bool valid = fields.size() == 4 && !fields[0].empty();
  const int result = VALTGroupDBUnpack(text.c_str(), group);
  Check(result == (valid ? 0 : -1));
  if (!valid) {
    Check(VLIBErrorGet() == (fields.size() != 4 ? ERR_BAD_FORMAT : ERR_BAD_GROUP_NAME));
    return;
  }
  const VALTGROUP* g = *group;
  Check(g != nullptr && g->cbAlloc > 0);
  CheckText(g, g->szName, fields[0]);
  Check(g->gid == std::clamp<long long>(std::strtoll(std::string(fields[2]).c_str(), nullptr, 10),
                                        INT32_MIN, INT32_MAX));
  Check(g->type == (fields[0].find('\\') != std::string_view::npos ? VALT_GROUP_TYPE_DOMAIN
                                                                   : VALT_GROUP_TYPE_LOCAL));
  std::vector<std::string_view> kept;
  for (std::string_view member : Split(fields[3], ',')) {
    if (!member.empty() && member != "nobody") kept.push_back(member);
  }
  CheckInside(g, g->ppszMember, (kept.size() + 1) * sizeof(char*));
  for (size_t i = 0; i < kept.size(); ++i) CheckText(g, g->ppszMember[i], kept[i]);
  Check(g->ppszMember[kept.size()] == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string text = input.c_str();  // up to the first NUL
  // Two texts at the first newline: the second refills the first's block.
  const size_t newline = text.find('\n');
  const std::string first = text.substr(0, newline);
  const std::string second = newline == text.npos ? std::string() : text.substr(newline + 1);

  VALTGROUP* group = nullptr;
  for (const std::string& one : {first, second}) Unpack(one, &group);
  VALTGroupFree(group);

  // A fresh record of the first text, or none.
  VALTGROUP* fresh = VALTGroupAlloc(first.c_str());
  const std::vector<std::string_view> fields = Split(first, ':');
  Check((fresh != nullptr) == (fields.size() == 4 && !fields[0].empty()));
  VALTGroupFree(fresh);
  return 0;
}
