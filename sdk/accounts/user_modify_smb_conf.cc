// Carrying the user renames of a batch into the shares' user lists and the
// Samba configuration.
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/cache_walk.h"
#include "accounts/store_resolutions.h"
#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_store.h"
#include "user/user_store.h"

namespace valt::user {
namespace {

using share::ChangedShare;
using share::UniqueShare;
using share::UniqueShareDb;

// One list through the rename map: its new text, or the list as it was when
// no name changed or the rewrite failed. Sets *renamed when it changed.
std::string Renamed(const char* list, const VLIBSZHASH* map, bool* renamed) {
  // UserModifyListConfig allocates the new text into out_raw; the unique_ptr takes it at once, so
  // it is freed whether the result is kept or not. Any result other than 1 keeps the list as it
  // was.
  char* out_raw = nullptr;
  int cb_out = 0;
  const int result = UserModifyListConfig(list, &out_raw, &cb_out, map);
  const std::unique_ptr<char, FreeDeleter> out(out_raw);
  if (result != 1) return list;
  *renamed = true;
  return out.get();
}

}  // namespace

int ModifySmbConf(const VLIBSZHASH* map) {
  // Holds the name of each share already visited, so a share the cursor yields a second time is
  // skipped.
  UniqueHash handled(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!handled) return Fail(ERR_OUT_OF_MEMORY, kUnitModifySmbConf, __LINE__);
  const UniqueShareDb db(share::ShareDBOpenDefault(accounts::kShareLists));
  if (!db) return Fail(ERR_OPEN_FAILED, kUnitModifySmbConf, __LINE__);

  // Set by the first share visited, even one with no renamed name; it decides whether the
  // configuration is dumped.
  bool visited = false;
  UniqueShare share;
  const auto next = [&] {
    const int read =
        CursorStep(&share, [&](VALTSHARE** raw) { return VALTShareDBCursorGet(db.get(), raw); });
    if (read < 0) {
      SysLog(LOG_ERR, "%s:%d VALTShareDBCursorGet() error. valterr=0x%04X", kUnitModifySmbConf,
             __LINE__, VLIBErrorGet());
    }
    return read;
  };
  const auto visit = [&](std::vector<ChangedShare>* changed) {
    if (SzVLIBSzHashGetValue(handled.get(), share->szName) != nullptr) return true;
    visited = true;
    if (HashSetValue(Lend(handled), share->szName, share->szName) < 0) {
      SysLog(LOG_ERR, "%s:%d HashSetValue failed.", kUnitModifySmbConf, __LINE__);
      return false;
    }
    bool renamed = false;
    // Each of the three lists goes through the map; an unchanged list keeps its old text, so the
    // rewritten record carries every field. Braced initialisers run in order, left to right.
    ChangedShare one{share->szName,
                     share->szComment,
                     share->szPath,
                     Renamed(share->szInvalidUsers, map, &renamed),
                     Renamed(share->szWriteList, map, &renamed),
                     Renamed(share->szReadList, map, &renamed),
                     share->fType,
                     share->fBrowseable};
    // Only shares with a renamed name are kept, to be stored once the walk is over.
    if (renamed) changed->push_back(std::move(one));
    return true;
  };
  // A failed store is logged and returns -1; with kGoOn the other shares are still stored.
  const auto store = [&](ChangedShare& one) {
    if (one.Store(db.get()) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTShareDBSet %s failed. valterr=0x%04X", kUnitModifySmbConf, __LINE__,
           one.name.c_str(), VLIBErrorGet());
    return -1;
  };
  // The configuration is written whenever a share was visited, so that it
  // agrees with the share database.
  const auto dump = [&](bool) {
    // The bool passed in is ignored: visited alone decides whether to dump, so a walk that stored
    // nothing still rewrites the configuration.
    if (!visited || VALTShareDBDump(db.get()) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTShareDBDump failed. valterr=0x%04X", kUnitModifySmbConf, __LINE__,
           VLIBErrorGet());
    return -1;
  };
  return WalkStoreAndDump<ChangedShare>(next, visit, store, OnFailedStore::kGoOn, dump);
}

}  // namespace valt::user

extern "C" {

VALT_API int VALTUserModifySmbConf(const VLIBSZHASH* pRenameMap) noexcept {
  using valt::user::kUnitModifySmbConf;
  return valt::Guarded(kUnitModifySmbConf, -1, [&] {
    // A null map is rejected before the hash or the share database is opened.
    if (pRenameMap == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitModifySmbConf, __LINE__);
    return valt::user::ModifySmbConf(pRenameMap);
  });
}

}  // extern "C"
