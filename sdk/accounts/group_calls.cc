// The group store's calls that make group records or may build the cache,
// exported with the members resolved against the users.
#include <valt/group.h>

#include "accounts/account_change.h"
#include "accounts/store_resolutions.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"

using valt::accounts::kGroupMembers;

extern "C" {

VALT_API int VALTGroupDBPackFromUnix(struct group* pUnixGroup, char** pszText,
                                     int* pcbAlloc) noexcept {
  // Each wrapper here passes kGroupMembers as the group store's last argument, so every record it
  // packs, sets, builds, opens or reads gets its members resolved against the users.
  return valt::group::GroupDBPackFromUnix(pUnixGroup, pszText, pcbAlloc, kGroupMembers);
}

VALT_API int VALTGroupDBSet(PVALTGROUPDB pGroupDb, const char* szOldKey, int cbOldKey,
                            PVALTGROUP pGroup) noexcept {
  return valt::group::GroupDBSet(pGroupDb, szOldKey, cbOldKey, pGroup, kGroupMembers);
}

VALT_API int VALTGroupDBBuild(PVALTGROUPDB pGroupDb) noexcept {
  return valt::group::GroupDBBuild(pGroupDb, kGroupMembers);
}

VALT_API int VALTGroupDBOpenFile(PVALTGROUPDB* ppGroupDb, const char* szPrefix) noexcept {
  return valt::group::GroupDBOpenFile(ppGroupDb, szPrefix, kGroupMembers);
}

VALT_API PVALTGROUPDB VALTGroupDBOpen(void) noexcept {
  // Only this wrapper runs inside Guarded, with nullptr as the answer it gives when the work
  // fails.
  return valt::Guarded("group_db_open", static_cast<PVALTGROUPDB>(nullptr), [] {
    // What an account change cut short left is finished first, so the cache opened next sees its
    // result.
    valt::accounts::FinishCutChangesOfHeldLocks();
    return valt::group::GroupDBOpen(kGroupMembers);
  });
}

VALT_API int VALTGroupDBCheckAndRebuild(PVALTGROUPDB* ppGroupDb) noexcept {
  return valt::group::GroupDBCheckAndRebuild(ppGroupDb, kGroupMembers);
}

VALT_API int VALTGroupDBRebuild(void) noexcept {
  return valt::group::GroupDBRebuild(kGroupMembers);
}

VALT_API int VALTGroupGet(const char* szName, PVALTGROUP* ppGroup) noexcept {
  return valt::group::GroupGet(szName, ppGroup, kGroupMembers);
}

}  // extern "C"
