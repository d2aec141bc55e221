// The next free gid for a new local group.
#include <valt/error.h>
#include <valt/group.h>

#include <array>
#include <cstdlib>
#include <string>

#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

using valt::DbBlock;
using valt::group::kUnitFreeGid;

// New groups get gids from the first one after the highest in use, wrapping
// from the last to the first gid of the range.
constexpr int kFirstGid = VALT_GROUP_FIRST_GID;
constexpr int kLastGid = VALT_GROUP_LAST_GID;

int FreeGid(VALTGROUPDB* db) {
  VALTBDB* ids = db->pGRPGID;
  if (VALTBDbCursorSetType(ids, VALT_BDB_CURSOR_LAST) != 0) return -1;
  DbBlock key;
  DbBlock value;
  if (VALTBDbCursorGet(ids, 1, &key.data, &key.size, &value.data, &value.size) != 0) return -1;
  const long highest = std::strtol(std::string(key.text()).c_str(), nullptr, 10);
  const int first = highest + 1 > kFirstGid && highest + 1 <= kLastGid
                        ? static_cast<int>(highest + 1)
                        : kFirstGid;
  int gid = first;
  DbBlock found;
  do {
    const std::array<char, 7> gid_key = valt::IdKey(gid);
    if (VALTBDbGet(ids, gid_key.data(), static_cast<int>(gid_key.size()), &found.data,
                   &found.size) != 0) {
      // Only a missing record is a free gid; a read that failed says nothing.
      return VLIBErrorGet() == ERR_NOT_FOUND ? gid : -1;
    }
    gid = gid == kLastGid ? kFirstGid : gid + 1;
  } while (gid != first);
  return valt::Fail(ERR_NO_FREE_GID, kUnitFreeGid, __LINE__);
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
