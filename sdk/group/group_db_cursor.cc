// Walking the groups of the database one by one.
#include <valt/error.h>
#include <valt/group.h>

#include <cstring>
#include <string>
#include <string_view>

#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

using valt::DbBlock;
using valt::group::kUnitGetByCursor;

// Local groups of gids 0 to 65535 are system groups, which a walk that does
// not ask for all of them passes over; "users" is the one the device shows.
bool Passed(const VALTGROUP* group, int kind, int type_mask, int f_all) {
  if ((kind & type_mask) == 0) return true;
  if (f_all != 0 || (type_mask & VALT_GROUP_TYPE_LOCAL) == 0) return false;
  return kind == VALT_GROUP_TYPE_LOCAL && group->gid >= 0 &&
         static_cast<unsigned>(group->gid) < valt::group::kFirstGid &&
         std::strcmp(group->szName, "users") != 0;
}

int GetByCursor(VALTGROUPDB* db, PVALTGROUP* pp_group, int type_mask, int f_all) {
  VALTBDB* names = db->pGRPName;
  if (names == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitGetByCursor, __LINE__);
  for (;;) {
    DbBlock key;
    DbBlock value;
    const int mode = names->iCursorType;
    const int read = VALTBDbCursorGet(names, 1, &key.data, &key.size, &value.data, &value.size);
    // A walk set to start at the first (last) group goes on from there.
    if (read == 0) names->iCursorType = valt::CursorModeAfterRead(mode);
    if (read != 0) {
      if (VLIBErrorGet() == ERR_DB_END) return -1;
      return valt::Fail(ERR_GROUP_NOT_FOUND, kUnitGetByCursor, __LINE__);
    }
    if (VALTGroupDBUnpack(std::string(value.text()).c_str(), pp_group) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTGroupDBUnpack failed. valterr=0x%04X", kUnitGetByCursor,
                   __LINE__, VLIBErrorGet());
      return -1;
    }
    const int kind =
        valt::group::IsDomainName(key.text()) ? VALT_GROUP_TYPE_DOMAIN : VALT_GROUP_TYPE_LOCAL;
    if (!Passed(*pp_group, kind, type_mask, f_all)) return 0;
  }
}

}  // namespace

extern "C" {

VALT_API int VALTGroupDBGetByCursor(PVALTGROUPDB pGroupDb, PVALTGROUP* ppGroup, int typeMask,
                                    int fAll) noexcept {
  return valt::Guarded(kUnitGetByCursor, -1, [&] {
    if (pGroupDb == nullptr || ppGroup == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGetByCursor, __LINE__);
    }
    return GetByCursor(pGroupDb, ppGroup, typeMask, fAll);
  });
}

}  // extern "C"
