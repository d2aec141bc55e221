// What the user calls share: their unit names and the account lock they take.
#ifndef VALT_SDK_USER_USER_API_INTERNAL_H_
#define VALT_SDK_USER_USER_API_INTERNAL_H_

#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/unicode.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fail.h"
#include "internal/held_lock.h"
#include "user/user_internal.h"

namespace valt::user {

inline constexpr char kUnitUserGet[] = "user_get";
inline constexpr char kUnitSetPasswd[] = "user_set_passwd";
inline constexpr char kUnitTotalNum[] = "user_total_num";
inline constexpr char kUnitRemainNum[] = "user_get_remain_num";
inline constexpr char kUnitGetByUid[] = "user_get_by_uid";
inline constexpr char kUnitModifyList[] = "user_modify_list_config";
inline constexpr char kUnitEnum[] = "user_enum";

// Runs work on the live user database, opened under one reference to
// lock_pw (mask: shared or exclusive, waiting the system's time), then closes it and gives the lock
// back; a failed release fails the call even after good work. The codes of
// unit: ERR_LOCK_FAILED, ERR_OPEN_FAILED, ERR_UNLOCK_FAILED.
template <typename Work>
int WithLockedUserDb(int mask, const char* unit, Work work) {
  HeldLock lock;
  if (!lock.Take(mask)) return Fail(ERR_LOCK_FAILED, unit, __LINE__);
  int result = -1;
  {
    const UniqueUserDb db(VALTUserDBOpen());
    if (!db) return Fail(ERR_OPEN_FAILED, unit, __LINE__);
    result = work(db.get());
  }
  if (lock.Release(unit, __LINE__) != 0) return -1;
  return result;
}

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_API_INTERNAL_H_
