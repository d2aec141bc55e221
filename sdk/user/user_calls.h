// What the user calls and the account operations above them share: the work
// on the live user database under the account lock.
#ifndef VALT_SDK_USER_USER_CALLS_H_
#define VALT_SDK_USER_USER_CALLS_H_

#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include "internal/fail.h"
#include "internal/held_lock.h"
#include "user/user_store.h"

namespace valt::user {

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
    const UniqueUserDb db(UserDBOpen());
    if (!db) return Fail(ERR_OPEN_FAILED, unit, __LINE__);
    result = work(db.get());
  }
  if (lock.Release(unit, __LINE__) != 0) return -1;
  return result;
}

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_CALLS_H_
