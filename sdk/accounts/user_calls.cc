// The user store's cache open, exported with what a program that changes
// accounts through its own lock, open, change and dump must meet first.
#include <valt/user.h>

#include "accounts/account_change.h"
#include "internal/c_boundary.h"
#include "user/user_store.h"

extern "C" {

VALT_API PVALTUSERDB VALTUserDBOpen(void) noexcept {
  return valt::Guarded("user_db_open", static_cast<PVALTUSERDB>(nullptr), [] {
    valt::accounts::FinishCutChangesOfHeldLocks();
    return valt::user::UserDBOpen();
  });
}

}  // extern "C"
