// Keeping the group database a cache of the group files: rebuilding it when
// a file changed, and reopening it when another process replaced it.
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/group.h>

#include <string>

#include "db/cache_files.h"
#include "group/group_cache.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

int Rebuild(const MemberResolution& members) {
  const CacheBuildLock lock(kBuildLockPath, kUnitRebuild);
  if (!lock.held()) return Fail(ERR_LOCK_FAILED, kUnitRebuild, __LINE__);
  // Files a crashed rebuild left behind are never installed unbuilt.
  RemoveCacheFiles(kTmpPrefix, kCacheSuffixes);
  VALTGROUPDB* fresh = nullptr;
  const int built = GroupDBOpenFile(&fresh, kTmpPrefix, members);
  // Written out in full before it goes live.
  VALTGroupDBClose(fresh);
  // Files that could not be removed above were opened, not built.
  if (built != 1) return Fail(ERR_OPEN_FAILED, kUnitRebuild, __LINE__);
  UniqueGroupDb old;
  struct stat st = {};
  if (stat((std::string(kLivePrefix) + ".name").c_str(), &st) == 0) {
    bool created = false;
    old = OpenGroupDbFiles(kLivePrefix, false, &created);
    if (!old) {
      // A damaged live set is replaced all the same; nothing holds it open here.
      SysLog(LOG_ERR, "%s:%d VALTGroupDBOpenFile(&pGroupDbOld) Error, VLIBError=(0x%04X)",
             kUnitRebuild, __LINE__, VLIBErrorGet());
    }
  }
  if (RenameCacheFiles(kTmpPrefix, kLivePrefix, kCacheSuffixes, kUnitRebuild) != 0) return -1;
  if (old) VALTBDbDeprecatedSet(old->pGRPName, 1);
  return 0;
}

int CheckAndRebuild(VALTGROUPDB** db, const MemberResolution& members) {
  VALTBDB* const files[] = {(*db)->pGRPName, (*db)->pGRPDesc, (*db)->pGRPGID};
  // The gid index's stamp is never compared.
  const CacheSource sources[] = {{kGroupPath, (*db)->pGRPName}, {kGroupDescPath, (*db)->pGRPDesc}};
  const int check = CheckCacheSet({files, sources, kBuildLockPath, kUnitRebuild, kUnitCheck,
                                   members.rebuild, "VALTGroupDBRebuild"});
  if (check <= 0) return check;
  if (GroupDBOpenFile(db, kLivePrefix, members) < 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupDBOpenFile() Error, VLIBError=(0x%04X)", kUnitCheck, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  return 1;
}

}  // namespace

int GroupDBCheckAndRebuild(PVALTGROUPDB* ppGroupDb, const MemberResolution& members) noexcept {
  return Guarded(kUnitCheck, -1, [&] {
    if (ppGroupDb == nullptr || *ppGroupDb == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitCheck, __LINE__);
    }
    return CheckAndRebuild(ppGroupDb, members);
  });
}

int GroupDBRebuild(const MemberResolution& members) noexcept {
  return Guarded(kUnitRebuild, -1, [&] { return Rebuild(members); });
}

}  // namespace valt::group
