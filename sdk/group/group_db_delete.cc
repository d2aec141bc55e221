// Removing one local group from the group database.
#include <valt/error.h>
#include <valt/group.h>

#include <optional>
#include <string>

#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {

// Returns 0 and fills *gid only for a stored local group whose gid is at or above kFirstGid. It
// returns 1 with ERR_GROUP_NOT_DELETABLE for a gid below it, and -1 for a domain key or a failed
// read or unpack.
int CheckDeletable(VALTGROUPDB* db, const std::string& key, int* gid) {
  // Domain groups are not removed one by one.
  if (IsDomainName(key)) return -1;
  DbBlock text;
  if (GetText(db->pGRPName, key, &text) != 0) {
    // A missing name record becomes ERR_GROUP_NOT_FOUND; other read failures keep their own code.
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_GROUP_NOT_FOUND, kUnitDelete, __LINE__);
    return -1;
  }
  VALTGROUP* group_raw = nullptr;
  const int unpacked = VALTGroupDBUnpack(std::string(text.text()).c_str(), &group_raw);
  const UniqueGroup group(group_raw);
  if (unpacked != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupDBUnpack failed. valterr=0x%04X", kUnitDelete, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  if (static_cast<unsigned>(group->gid) < kFirstGid) {
    VLIBErrorSetEx(ERR_GROUP_NOT_DELETABLE, kUnitDelete, __LINE__);
    return 1;
  }
  *gid = group->gid;
  return 0;
}

int RemoveGroup(VALTGROUPDB* db, const std::string& key, int gid) {
  if (DeleteOwnIdRecord(db->pGRPGID, gid, key, kUnitDelete) != 0) return -1;
  // The length counts the terminating NUL, so for the key STAFF the delete is given 6.
  const int cb_key = static_cast<int>(key.size()) + 1;
  for (VALTBDB* file : {db->pGRPName, db->pGRPDesc}) {
    // A record already missing from either file is passed over, so a group without a description
    // is still removed.
    if (VALTBDbDelete(file, key.c_str(), cb_key) != 0 && VLIBErrorGet() != ERR_NOT_FOUND) {
      return -1;
    }
  }
  return 0;
}

}  // namespace valt::group

extern "C" {

VALT_API int VALTGroupDBDelete(PVALTGROUPDB pGroupDb, const char* szKey, int cbKey) noexcept {
  using valt::group::kUnitDelete;
  return valt::Guarded(kUnitDelete, -1, [&] {
    if (pGroupDb == nullptr || szKey == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitDelete, __LINE__);
    }
    const std::optional<std::string> key =
        valt::group::CallerKey(szKey, cbKey, kUnitDelete, __LINE__);
    if (!key) return -1;
    int gid = 0;
    // The database is marked as changing only once the group is known to be deletable. A result of
    // 1 from CheckDeletable also ends the call with -1.
    if (valt::group::CheckDeletable(pGroupDb, *key, &gid) != 0 ||
        valt::group::MarkGroupDbChanging(pGroupDb) != 0) {
      return -1;
    }
    return valt::group::RemoveGroup(pGroupDb, *key, gid);
  });
}

}  // extern "C"
