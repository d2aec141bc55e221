// The next free gid for a new local group.
#include <valt/error.h>
#include <valt/group.h>

#include "db/bdb_text.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"

namespace {

using valt::group::kUnitFreeGid;

// New groups get gids from the first one after the highest in use, wrapping
// from the last to the first gid of the range.
constexpr int kFirstGid = VALT_GROUP_FIRST_GID;
constexpr int kLastGid = VALT_GROUP_LAST_GID;

int FreeGid(VALTGROUPDB* db) {
  return valt::FreeId(db->pGRPGID, kFirstGid, kLastGid, ERR_NO_FREE_GID, kUnitFreeGid);
}

}  // namespace

extern "C" {

VALT_API int VALTGroupGetFreeGid(PVALTGROUPDB pGroupDb) noexcept {
  return valt::Guarded(kUnitFreeGid, -1, [&] {
    if (pGroupDb == nullptr) return -1;
    return FreeGid(pGroupDb);
  });
}

}  // extern "C"
