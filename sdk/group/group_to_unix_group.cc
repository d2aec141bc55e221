// A group record seen as the system's struct group.
#include <valt/error.h>
#include <valt/group.h>

#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

using valt::group::kUnitToUnixGroup;

}  // namespace

extern "C" {

VALT_API int VALTGroupToUnixGroup(PVALTGROUP pGroup, struct group* pUnixGroup) noexcept {
  return valt::Guarded(kUnitToUnixGroup, -1, [&] {
    if (pGroup == nullptr || pUnixGroup == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitToUnixGroup, __LINE__);
    }
    // Pointers into the record: it must outlive the structure.
    pUnixGroup->gr_name = pGroup->szName;
    pUnixGroup->gr_passwd = valt::group::kShadowedPassword;
    pUnixGroup->gr_gid = static_cast<gid_t>(pGroup->gid);
    pUnixGroup->gr_mem = pGroup->ppszMember;
    return 0;
  });
}

}  // extern "C"
