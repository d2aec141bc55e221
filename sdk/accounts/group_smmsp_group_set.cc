// Adding, renaming or removing one member of the mail system's group
// "smmsp".
#include <strings.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/list.h>

#include <memory>
#include <vector>

#include "accounts/account_change.h"
#include "accounts/accounts_internal.h"
#include "accounts/group_set.h"
#include "file/line_text_check.h"
#include "group/group_call.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

constexpr char kSmmsp[] = "smmsp";
// The gid written back with the group record.
constexpr int kSmmspGid = 25;

// The names the operation needs are given, and a new member keeps its place
// in the group file's line.
bool RequestFits(const char* old_name, const char* new_name, int operation) {
  // ADD needs new_name, RENAME needs both names, REMOVE needs old_name; any new_name given must
  // fit a member of the group file's line.
  const bool refused =
      (operation == VALT_SMMSP_ADD && new_name == nullptr) ||
      (operation == VALT_SMMSP_RENAME && (old_name == nullptr || new_name == nullptr)) ||
      (operation == VALT_SMMSP_REMOVE && old_name == nullptr) ||
      (new_name != nullptr && !FitsGroupMember(new_name));
  return !refused;
}

}  // namespace

int SmmspSetInChange(const char* old_name, const char* new_name, int operation) {
  if (!RequestFits(old_name, new_name, operation)) {
    return Fail(ERR_BAD_PARAMETER, kUnitSmmsp, __LINE__);
  }
  UniqueList members(PslVLIBSzListAlloc(kWorkListSize));
  if (!members) return Fail(ERR_OUT_OF_MEMORY, kUnitSmmsp, __LINE__);
  int listed = VALTGroupListMember(kSmmsp, Lend(members));
  // A missing group starts from a list holding "smmsp" alone; the write below still fails for it,
  // since SetInChange only changes an existing group.
  if (listed != 0 && VLIBErrorGet() == ERR_GROUP_NOT_FOUND) {
    // Drops whatever the failed listing may have pushed before the list is rebuilt.
    VLIBSzListRemoveAll(members.get());
    listed = VLIBSzListPush(Lend(members), kSmmsp) < 0 ? -1 : 0;
  } else if (listed != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupListMember [%s] failed. valterr=0x%04X", kUnitSmmsp, __LINE__,
           kSmmsp, VLIBErrorGet());
  }
  if (listed != 0) return -1;

  if (old_name != nullptr) {
    // Walks from the end, so a removal at i never shifts an item not yet visited; every
    // case-insensitive match is renamed or removed, not only the first.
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
    // Pushed without a check for an existing member of that name.
    if (VLIBSzListPush(Lend(members), new_name) < 0) return -1;
  }

  // The array borrows the list's strings, so members must outlive the write; the trailing nullptr
  // ends ppszMember.
  std::vector<char*> member_array(members->pszItem, members->pszItem + members->nItem);
  member_array.push_back(nullptr);
  // A writable copy of the name, since szName is a char* field.
  char name[] = "smmsp";
  VALTGROUP group{};
  group.szName = name;
  group.gid = kSmmspGid;
  group.ppszMember = member_array.data();
  // Changed in place: a device without the group does not get one here.
  if (SetInChange(kSmmsp, &group) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupSet [%s] failed. valterr=0x%04X", kUnitSmmsp, __LINE__, kSmmsp,
           VLIBErrorGet());
    return -1;
  }
  return 0;
}

}  // namespace valt::group

extern "C" {

VALT_API int VALTSmmspGroupSet(const char* szOldName, const char* szNewName,
                               int iOperation) noexcept {
  using valt::group::kUnitSmmsp;
  return valt::Guarded(kUnitSmmsp, -1, [&] {
    // Checked before the locks are taken, so a malformed request fails without waiting for them;
    // SmmspSetInChange checks again for callers inside a batch.
    if (!valt::group::RequestFits(szOldName, szNewName, iOperation)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSmmsp, __LINE__);
    }
    // The members are read and written back under one hold of the locks.
    return valt::accounts::InAccountChange(VALT_LOCK_MASK_PW_GR_SMB_EX, kUnitSmmsp, [&] {
      return valt::group::SmmspSetInChange(szOldName, szNewName, iOperation);
    });
  });
}

}  // extern "C"
