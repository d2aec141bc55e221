// Formatting a group as its record text "name:x:gid:members".
#include <valt/error.h>
#include <valt/group.h>
#include <valt/proc.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::group::kUnitPack;

// What the buffer is first grown to beyond the name and the members: the
// separators, the gid and the "nobody" pair of a group of 65536 and above.
constexpr size_t kFixedRoom = 24;

// The text of the group with its resolved member list: a group of 65536 and
// above (negative gids too) has "nobody" at both ends of its members.
std::string RecordText(const struct group& unix_group, std::string_view members) {
  std::string text = std::string(unix_group.gr_name) + ":" + unix_group.gr_passwd + ":" +
                     std::to_string(static_cast<int>(unix_group.gr_gid)) + ":";
  if (unix_group.gr_gid < valt::group::kFirstGid) return text.append(members);
  if (members.empty()) return text + "nobody,nobody";
  return text.append("nobody,").append(members).append(",nobody");
}

int Grow(char** text, int* cb_alloc, size_t need) {
  if (need > static_cast<size_t>(INT_MAX))
    return valt::Fail(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
  void* block = *text;
  const int grown = VALTCheckAndRealloc(&block, cb_alloc, static_cast<int>(need));
  *text = static_cast<char*>(block);
  if (grown != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTCheckAndRealloc() failed! valterr=0x%04X", kUnitPack, __LINE__,
                 VLIBErrorGet());
    return -1;
  }
  return 0;
}

int Pack(struct group* unix_group, char** text, int* cb_alloc,
         const valt::group::MemberResolution& members) {
  unix_group->gr_passwd = valt::group::kShadowedPassword;
  char* no_members[] = {nullptr};
  char** names = unix_group->gr_mem != nullptr ? unix_group->gr_mem : no_members;
  size_t need = std::strlen(unix_group->gr_name) + kFixedRoom;
  for (char** member = names; *member != nullptr; ++member) need += std::strlen(*member) + 1;
  if (Grow(text, cb_alloc, need) != 0) return -1;

  // Only members that name known users are kept, in their stored spelling.
  char* list_raw = nullptr;
  int cb_list = 0;
  const int resolved = members.resolve_names(names, &list_raw, &cb_list);
  const std::unique_ptr<char, valt::FreeDeleter> list(list_raw);
  if (resolved != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTUserGetValidUserList() failed! valterr=0x%04X", kUnitPack,
                 __LINE__, VLIBErrorGet());
    return -1;
  }
  const std::string record = RecordText(*unix_group, list != nullptr ? list.get() : "");
  // A stored spelling may be longer than the member's, and a gid of seven
  // digits and more longer than the room above: the text is never cut.
  if (record.size() + 1 > static_cast<size_t>(*cb_alloc) &&
      Grow(text, cb_alloc, record.size() + 1) != 0) {
    return -1;
  }
  // The rest of the buffer is zeroed: a store of the whole buffer holds the
  // text, its NUL and nothing else.
  std::memcpy(*text, record.c_str(), record.size() + 1);
  std::memset(*text + record.size() + 1, 0, static_cast<size_t>(*cb_alloc) - record.size() - 1);
  return static_cast<int>(record.size()) + 1;
}

}  // namespace

namespace valt::group {

int GroupDBPackFromUnix(struct group* pUnixGroup, char** pszText, int* pcbAlloc,
                        const MemberResolution& members) noexcept {
  return valt::Guarded(kUnitPack, -1, [&] {
    if (pUnixGroup == nullptr || pszText == nullptr || pcbAlloc == nullptr ||
        (*pszText != nullptr && *pcbAlloc == 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitPack, __LINE__);
    }
    if (pUnixGroup->gr_name == nullptr || pUnixGroup->gr_name[0] == '\0') {
      return valt::Fail(ERR_BAD_GROUP_NAME, kUnitPack, __LINE__);
    }
    return Pack(pUnixGroup, pszText, pcbAlloc, members);
  });
}

}  // namespace valt::group
