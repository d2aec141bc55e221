// The batch change of users is not built yet: every call fails, so that no
// caller ever takes an unmade change for a made one.
#include <valt/error.h>
#include <valt/user.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_api_internal.h"

using valt::user::kUnitUserSet;

extern "C" {

VALT_API int VALTUserSetMulti(const char* const* /*ppszOldName*/, PVALTUSER* /*ppUser*/,
                              int /*cUser*/) noexcept {
  return valt::Guarded(kUnitUserSet, -1, [&] {
    valt::SysLog(LOG_ERR, "%s:%d VALTUserSetMulti: the batch user change is not built yet",
                 kUnitUserSet, __LINE__);
    return valt::Fail(ERR_BAD_PARAMETER, kUnitUserSet, __LINE__);
  });
}

}  // extern "C"
