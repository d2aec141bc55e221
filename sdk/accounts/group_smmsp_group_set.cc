// Adding, renaming or removing one member of the mail system's group
// "smmsp".
#include <strings.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/list.h>

#include <memory>
#include <vector>

#include "accounts/accounts_internal.h"
#include "file/line_text_check.h"
#include "group/group_call.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

constexpr char kSmmsp[] = "smmsp";
constexpr int kSmmspGid = 25;
int SmmspSet(const char* old_name, const char* new_name, int operation) {
  UniqueList members(PslVLIBSzListAlloc(kWorkListSize));
  if (!members) return Fail(ERR_OUT_OF_MEMORY, kUnitSmmsp, __LINE__);
  int listed = VALTGroupListMember(kSmmsp, Lend(members));
  if (listed != 0 && VLIBErrorGet() == ERR_GROUP_NOT_FOUND) {
    VLIBSzListRemoveAll(members.get());
    listed = VLIBSzListPush(Lend(members), kSmmsp) < 0 ? -1 : 0;
  } else if (listed != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupListMember [%s] failed. valterr=0x%04X", kUnitSmmsp, __LINE__,
           kSmmsp, VLIBErrorGet());
  }
  if (listed != 0) return -1;

  if (old_name != nullptr) {
    for (int i = members->nItem - 1; i >= 0; --i) {
      if (strcasecmp(members->pszItem[i], old_name) != 0) continue;
      if (operation == VALT_SMMSP_RENAME) {
        if (VLIBSzListSet(Lend(members), i, new_name) < 0) return -1;
      } else if (operation == VALT_SMMSP_REMOVE) {
        if (SzVLIBSzListRemove(members.get(), i) == nullptr) return -1;
      }
    }
  }
  if (operation == VALT_SMMSP_ADD) {
    if (VLIBSzListPush(Lend(members), new_name) < 0) return -1;
  }

  std::vector<char*> member_array(members->pszItem, members->pszItem + members->nItem);
  member_array.push_back(nullptr);
  char name[] = "smmsp";
  VALTGROUP group{};
  group.szName = name;
  group.gid = kSmmspGid;
  group.ppszMember = member_array.data();
  // Changed in place: a device without the group does not get one here.
  if (VALTGroupSet(kSmmsp, &group) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupSet [%s] failed. valterr=0x%04X", kUnitSmmsp, __LINE__, kSmmsp,
           VLIBErrorGet());
    return -1;
  }
  return 0;
}

}  // namespace
}  // namespace valt::group

extern "C" {

VALT_API int VALTSmmspGroupSet(const char* szOldName, const char* szNewName,
                               int iOperation) noexcept {
  using valt::group::kUnitSmmsp;
  return valt::Guarded(kUnitSmmsp, -1, [&] {
    const bool refused =
        (iOperation == VALT_SMMSP_ADD && szNewName == nullptr) ||
        (iOperation == VALT_SMMSP_RENAME && (szOldName == nullptr || szNewName == nullptr)) ||
        (iOperation == VALT_SMMSP_REMOVE && szOldName == nullptr) ||
        (szNewName != nullptr && !valt::FitsGroupMember(szNewName));
    if (refused) return valt::Fail(ERR_BAD_PARAMETER, kUnitSmmsp, __LINE__);
    return valt::group::SmmspSet(szOldName, szNewName, iOperation);
  });
}

}  // extern "C"
