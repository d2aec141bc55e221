// Adding or changing one user: the batch change with a batch of one.
#include <valt/error.h>
#include <valt/user.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

using valt::user::kUnitUserSet;

extern "C" {

VALT_API int VALTUserSet(const char* szOldName, PVALTUSER pUser) noexcept {
  return valt::Guarded(kUnitUserSet, -1, [&] {
    if (pUser == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitUserSet, __LINE__);
    const char* const old_names[] = {szOldName};
    PVALTUSER users[] = {pUser};
    // Callers that log only a result above 0 must never miss a failure.
    return VALTUserSetMulti(old_names, users, 1) == 0 ? 0 : -1;
  });
}

}  // extern "C"
