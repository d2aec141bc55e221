// The user store's calls that change accounts or may be the first step of
// such a change, exported with the account change's rules: the password
// change, and the cache open, with what a program that changes accounts
// through its own lock, open, change and dump must meet first.
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include "accounts/account_change.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_store.h"

extern "C" {

VALT_API PVALTUSERDB VALTUserDBOpen(void) noexcept {
  return valt::Guarded("user_db_open", static_cast<PVALTUSERDB>(nullptr), [] {
    valt::accounts::FinishCutChangesOfHeldLocks();
    return valt::user::UserDBOpen();
  });
}

VALT_API int VALTUserSetPasswd(PVALTUSER* ppUser, const char* const* ppszPasswd,
                               const char* const* ppszLM, const char* const* ppszNT,
                               int cUser) noexcept {
  constexpr char kUnit[] = "user_set_passwd";
  return valt::Guarded(kUnit, -1, [&] {
    if (ppUser == nullptr || ppszPasswd == nullptr || ppszLM == nullptr || ppszNT == nullptr ||
        cUser < 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    if (cUser == 0) return 0;
    return valt::accounts::InAccountChange(VALT_LOCK_MASK_PW_EX, kUnit, [&] {
      const valt::user::UniqueUserDb db(valt::user::UserDBOpen());
      if (!db) return valt::Fail(ERR_OPEN_FAILED, kUnit, __LINE__);
      return valt::user::SetPasswdInChange(db.get(), ppUser, ppszPasswd, ppszLM, ppszNT, cUser);
    });
  });
}

}  // extern "C"
