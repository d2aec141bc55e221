// Opening the user database as a cache of the account files: building it when
// new, rebuilding it when the files changed, and reopening it when another
// process replaced it.
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "db/cache_files.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"
#include "user/user_store.h"

namespace valt::user {
namespace {

constexpr char kLivePrefix[] = "/tmp/.db.user";
constexpr char kTmpPrefix[] = "/tmp/.db.user.tmp";
constexpr const char* kSuffixes[] = {".name", ".mail", ".shadow", ".smb", ".uid"};

// Builds of the cache, in this process and others, one at a time.
constexpr char kBuildLockPath[] = VALT_LOCK_DIR "lock_userdb_build";

// Opens the five files of prefix; builds them afresh from the account files
// when any was missing, so a partial set of files is never used. 1 built,
// 0 opened as they were, -1.
int OpenFile(VALTUSERDB** db_out, const char* prefix) {
  UniqueUserDb db;
  const int opened = OpenCacheSet(prefix, kSuffixes, kBuildLockPath, kUnitRebuild, kUnitOpen,
                                  OpenUserDbFiles, VALTUserDBBuild, &db);
  if (opened < 0) return -1;
  VALTUserDBClose(*db_out);
  *db_out = db.release();
  return opened;
}

int Rebuild() {
  const CacheBuildLock lock(kBuildLockPath, kUnitRebuild);
  if (!lock.held()) return Fail(ERR_LOCK_FAILED, kUnitRebuild, __LINE__);
  // Files a crashed rebuild left behind are never installed unbuilt.
  RemoveCacheFiles(kTmpPrefix, kSuffixes);
  VALTUSERDB* fresh = nullptr;
  const int built = OpenFile(&fresh, kTmpPrefix);
  if (built != 1) {
    // Files that could not be removed above were opened, not built.
    VALTUserDBClose(fresh);
    return Fail(ERR_OPEN_FAILED, kUnitRebuild, __LINE__);
  }
  // Written out in full before it goes live.
  VALTUserDBClose(fresh);
  UniqueUserDb old;
  struct stat st = {};
  if (stat((std::string(kLivePrefix) + ".name").c_str(), &st) == 0) {
    bool created = false;
    old = OpenUserDbFiles(kLivePrefix, false, &created);
    if (!old) {
      // A damaged live set is replaced all the same; nothing holds it open here.
      SysLog(LOG_ERR, "%s:%d VALTUserDBOpenFile(&pUserDbOld) Error, VLIBError=(0x%04X)",
             kUnitRebuild, __LINE__, VLIBErrorGet());
    }
  }
  if (RenameCacheFiles(kTmpPrefix, kLivePrefix, kSuffixes, kUnitRebuild) != 0) return -1;
  if (old) VALTBDbDeprecatedSet(old->pPWDName, 1);
  return 0;
}

int CheckAndRebuild(VALTUSERDB** db) {
  VALTBDB* const files[] = {(*db)->pPWDName, (*db)->pPWDMail, (*db)->pPWDShadow, (*db)->pPWDSMB,
                            (*db)->pPWDUID};
  const CacheSource sources[] = {
      {kPasswdPath, (*db)->pPWDName},
      {kMailPath, (*db)->pPWDMail},
      {kShadowPath, (*db)->pPWDShadow},
      {kSmbPasswdPath, (*db)->pPWDSMB},
  };
  const int check = CheckCacheSet({files, sources, kBuildLockPath, kUnitRebuild, kUnitCheck,
                                   VALTUserDBRebuild, "VALTUserDBRebuild"});
  if (check <= 0) return check;
  if (VALTUserDBOpenFile(db, kLivePrefix) < 0) {
    SysLog(LOG_ERR, "%s:%d VALTUserDBOpenFile() Error, VLIBError=(0x%04X)", kUnitCheck, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  return 1;
}

}  // namespace

PVALTUSERDB UserDBOpen() noexcept {
  return Guarded(kUnitOpen, static_cast<PVALTUSERDB>(nullptr), [&] {
    PVALTUSERDB db = nullptr;
    const int opened = OpenFile(&db, kLivePrefix);
    if (opened < 0) return static_cast<PVALTUSERDB>(nullptr);
    // A failed check hands out the database as it was opened, for readers:
    // no change or dump is made through it (db/cache_currency.h).
    if (opened == 0) VALTUserDBCheckAndRebuild(&db);
    return db;
  });
}

}  // namespace valt::user

using valt::user::kUnitCheck;
using valt::user::kUnitOpen;
using valt::user::kUnitRebuild;

extern "C" {

VALT_API int VALTUserDBOpenFile(PVALTUSERDB* ppUserDb, const char* szPrefix) noexcept {
  return valt::Guarded(kUnitOpen, -1, [&] {
    if (ppUserDb == nullptr || szPrefix == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitOpen, __LINE__);
    }
    return valt::user::OpenFile(ppUserDb, szPrefix);
  });
}

VALT_API int VALTUserDBCheckAndRebuild(PVALTUSERDB* ppUserDb) noexcept {
  return valt::Guarded(kUnitCheck, -1, [&] {
    if (ppUserDb == nullptr || *ppUserDb == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitCheck, __LINE__);
    }
    return valt::user::CheckAndRebuild(ppUserDb);
  });
}

VALT_API int VALTUserDBRebuild(void) noexcept {
  return valt::Guarded(kUnitRebuild, -1, [&] { return valt::user::Rebuild(); });
}

}  // extern "C"
