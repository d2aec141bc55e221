// Reading one user by uid, through the uid index.
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <array>
#include <string>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_api_internal.h"
#include "user/user_internal.h"

namespace {

using valt::Fail;
using valt::user::kUnitGetByUid;

// The first user of the uid (several may share one).
int GetByUid(VALTUSERDB* db, int uid, PVALTUSER* user) {
  const std::array<char, 7> uid_key = valt::user::UidKey(uid);
  valt::DbBlock key;
  if (valt::GetText(db->pPWDUID, uid_key.data(), &key) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_USER_NOT_FOUND, kUnitGetByUid, __LINE__);
    return -1;
  }
  return VALTUserDBGet(db, std::string(key.text()).c_str(), user);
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
