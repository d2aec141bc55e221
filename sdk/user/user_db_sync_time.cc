// The sync times of the user database: the account files' modification times.
#include <sys/stat.h>
#include <valt/error.h>

#include <cerrno>
#include <vector>

#include "db/cache_files.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace valt::user {

// Stats each account file and stamps its cache files with that file's modification time; the
// passwd time goes to both the name cache and the uid cache. The stamps are only collected in the
// loop, so a failed stat returns -1 before any cache is stamped.
int UserDbConfSyncTimeSet(VALTUSERDB* db) {
  if (db == nullptr || db->pPWDName == nullptr || db->pPWDUID == nullptr ||
      db->pPWDShadow == nullptr || db->pPWDMail == nullptr || db->pPWDSMB == nullptr) {
    return Fail(ERR_BAD_PARAMETER, kUnitSyncTime, __LINE__);
  }
  struct Source {
    const char* path;
    VALTBDB* files[2];
  };
  const Source sources[] = {
      {kPasswdPath, {db->pPWDName, db->pPWDUID}},
      {kShadowPath, {db->pPWDShadow, nullptr}},
      {kMailPath, {db->pPWDMail, nullptr}},
      {kSmbPasswdPath, {db->pPWDSMB, nullptr}},
  };
  std::vector<CacheStamp> stamps;
  for (const Source& source : sources) {
    struct stat st = {};
    if (stat(source.path, &st) != 0) {
      SysLog(LOG_ERR, "%s:%d stat [%s] failed!! errno=%d/%m", kUnitSyncTime, __LINE__, source.path,
             errno);
      return -1;
    }
    for (VALTBDB* file : source.files) {
      if (file != nullptr) stamps.push_back({file, st.st_mtime});
    }
  }
  return StampCacheFiles(stamps, kUnitSyncTime);
}

// db must not be null, since its five cache handles are read directly; these are the same five
// caches that InvalidateSyncTimes marks.
int MarkUserDbChanging(VALTUSERDB* db) {
  VALTBDB* const files[] = {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDMail, db->pPWDShadow};
  return MarkCacheFilesChanging(files, kUnitSyncTime);
}

// Marks the five caches stale so that their stored sync times no longer count; unlike the two
// calls above, it returns nothing.
void InvalidateSyncTimes(VALTUSERDB* db) {
  VALTBDB* const files[] = {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDMail, db->pPWDShadow};
  MarkCacheFilesStale(files, kUnitSyncTime);
}

}  // namespace valt::user
