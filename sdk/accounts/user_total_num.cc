// Counting the users of some kinds.
#include <valt/error.h>
#include <valt/list.h>
#include <valt/user.h>

#include <optional>
#include <set>
#include <string>

#include "accounts/accounts_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_calls.h"

namespace {

using valt::user::kUnitTotalNum;

// The names the enumeration lists, each counted once: a domain user that a
// share names comes once from the shares and once from the database.
int TotalNum(int mask) {
  valt::user::UniqueList names(PslVLIBSzListAlloc(valt::user::kWorkBlockSize));
  if (!names) return -1;
  if (VALTUserEnum(valt::Lend(names), mask) < 0) return -1;
  std::set<std::string> keys;
  for (int i = 0; i < names.get()->nItem; ++i) {
    const std::optional<std::string> key = valt::user::UpperWhole(names.get()->pszItem[i]);
    if (!key) return -1;
    keys.insert(*key);
  }
  return static_cast<int>(keys.size());
}

}  // namespace

extern "C" {

VALT_API int VALTUserTotalNum(int mask) noexcept {
  return valt::Guarded(kUnitTotalNum, -1, [&] {
    if ((mask & (VALT_USER_ENUM_LOCAL | VALT_USER_ENUM_DOMAIN)) == 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitTotalNum, __LINE__);
    }
    return TotalNum(mask);
  });
}

}  // extern "C"
