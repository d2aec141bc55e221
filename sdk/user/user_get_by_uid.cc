// Reading one user by uid, through the uid index.
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <string>
#include <vector>

#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_api_internal.h"
#include "user/user_internal.h"

namespace {

using valt::Fail;
using valt::user::kUnitGetByUid;

// The first user of the uid (several may share one). The index's key holds
// six digits: a uid it cannot hold is nobody's, and a record under the key
// whose user has another uid (one the key cut) is not this uid's user.
int GetByUid(VALTUSERDB* db, int uid, PVALTUSER* user) {
  std::vector<std::string> keys;
  if (valt::IdKeyHolds(uid) && valt::IdRecordValues(db->pPWDUID, uid, &keys, kUnitGetByUid) != 0) {
    return -1;
  }
  for (const std::string& key : keys) {
    if (VALTUserDBGet(db, key.c_str(), user) != 0) return -1;
    if ((*user)->uid == uid) return 0;
  }
  return Fail(ERR_USER_NOT_FOUND, kUnitGetByUid, __LINE__);
}

}  // namespace

extern "C" {

VALT_API int VALTUserGetByUid(int uid, PVALTUSER* ppUser) noexcept {
  return valt::Guarded(kUnitGetByUid, -1, [&] {
    if (ppUser == nullptr) return Fail(ERR_BAD_PARAMETER, kUnitGetByUid, __LINE__);
    return valt::user::WithLockedUserDb(VALT_LOCK_MASK_PW_SH, kUnitGetByUid,
                                        [&](VALTUSERDB* db) { return GetByUid(db, uid, ppUser); });
  });
}

}  // extern "C"
