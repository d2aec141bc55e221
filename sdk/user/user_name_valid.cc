// The check of a local user's name.
#include <valt/user.h>

#include "internal/account_name.h"
#include "internal/c_boundary.h"
#include "user/user_update_internal.h"

namespace {

// A user's name holds at most this many characters.
constexpr int kMaxNameChars = 64;

}  // namespace

extern "C" {

VALT_API int VALTUserIsValidName(const char* szName) noexcept {
  return valt::Guarded(valt::user::kUnitSet, 0,
                       [&] { return valt::IsAccountName(szName, kMaxNameChars) ? 1 : 0; });
}

}  // extern "C"
