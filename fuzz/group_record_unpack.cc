// Fuzzes the unpacking of a group record text: a text is taken exactly when
// it has four fields and a name; the record holds the name, the gid read like
// the device's atoi (its 32-bit long holds a number beyond the range to the
// nearest end) and the non-empty members other than "nobody" in order; every
// pointer and text lies inside the block the record reports; and a block
// refilled from a second text is grown, never overrun.
#include <valt/error.h>
#include <valt/group.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/account_model.h"

namespace {

using valt::fuzz::Check;
using valt::fuzz::Split;

// The span [at, at + size) lies inside the record's block.
void CheckInside(const VALTGROUP* group, const void* at, size_t size) {
  valt::fuzz::CheckInside(group, static_cast<size_t>(group->cbAlloc), at, size);
}

void CheckText(const VALTGROUP* group, const char* text, std::string_view expected) {
  valt::fuzz::CheckText(group, static_cast<size_t>(group->cbAlloc), text, expected);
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
  Check(g->gid == valt::fuzz::DeviceAtoi(fields[2]));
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
  // Two texts at the first newline: the second refills the first's block.
  const auto [first, second] = valt::fuzz::CutAtNewline(data, size);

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
