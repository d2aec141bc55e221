// The share store's calls that make share records from smb.conf or may build
// the cache, exported with the user lists resolved against the users and
// groups.
#include <valt/share.h>

#include "accounts/account_change.h"
#include "accounts/store_resolutions.h"
#include "internal/c_boundary.h"
#include "share/share_store.h"

using valt::accounts::kShareLists;

extern "C" {

VALT_API PVALTSHARE ShareAllocFromConf(const char* szName, const VLIBSZHASH* pHash) noexcept {
  return valt::share::ShareAllocFromConf(szName, pHash, kShareLists);
}

VALT_API int VALTShareDBBuild(FILE* pConf, PVALTSHAREDB pShareDb) noexcept {
  return valt::share::ShareDBBuild(pConf, pShareDb, kShareLists);
}

VALT_API int VALTShareDBOpen(PVALTSHAREDB* ppShareDb, const char* szPath) noexcept {
  return valt::share::ShareDBOpen(ppShareDb, szPath, kShareLists);
}

VALT_API PVALTSHAREDB VALTShareDBOpenDefault(void) noexcept {
  return valt::Guarded("share_db_open", static_cast<PVALTSHAREDB>(nullptr), [] {
    valt::accounts::FinishCutChangesOfHeldLocks();
    return valt::share::ShareDBOpenDefault(kShareLists);
  });
}

VALT_API int VALTShareDBCheckAndRebuild(PVALTSHAREDB* ppShareDb) noexcept {
  return valt::share::ShareDBCheckAndRebuild(ppShareDb, kShareLists);
}

}  // extern "C"
