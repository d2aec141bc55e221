// Opening the share database: building it when new, and checking the live
// one against smb.conf.
#include <fcntl.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/open_regular.h"
#include "db/cache_files.h"
#include "internal/bdb_open.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

// Opens the file of path (created and marked live when missing and create
// is true). Null on failure, logged.
UniqueShareDb OpenShareFile(const char* path, bool create, bool* created) {
  *created = false;
  UniqueShareDb db(static_cast<VALTSHAREDB*>(std::calloc(1, sizeof(VALTSHAREDB))));
  if (!db) {
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, malloc failed", kUnitOpen, __LINE__, errno);
    VLIBErrorSetEx(ERR_OUT_OF_MEMORY, kUnitOpen, __LINE__);
    return nullptr;
  }
  db->pDb = OpenCacheFile(path, 0, kBdbFileMode, create, created, CacheFileRules(), kUnitOpen);
  if (db->pDb == nullptr) return nullptr;
  return db;
}

int BuildFromConf(VALTSHAREDB* db, const ListResolution& lists) {
  const UniqueFile conf = OpenRegular(kSmbConfPath, O_RDONLY).TakeStream("r");
  if (!conf) return Fail(ERR_OPEN_FAILED, kUnitOpen, __LINE__);
  return ShareDBBuild(conf.get(), db, lists);
}

}  // namespace

int OpenShareDb(PVALTSHAREDB* out, const char* path, const ListResolution& lists) {
  UniqueShareDb db;
  const auto build = [&lists](VALTSHAREDB* fresh) { return BuildFromConf(fresh, lists); };
  const int opened = OpenCacheSet(path, kCacheSuffixes, kBuildLockPath, kUnitCheck, kUnitOpen,
                                  OpenShareFile, build, &db);
  if (opened < 0) return -1;
  if (*out != nullptr) VALTShareDBClose(*out);
  *out = db.release();
  return opened;
}

int ShareDBOpen(PVALTSHAREDB* ppShareDb, const char* szPath, const ListResolution& lists) noexcept {
  return Guarded(kUnitOpen, -1, [&] {
    if (ppShareDb == nullptr || szPath == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitOpen, __LINE__);
    }
    return OpenShareDb(ppShareDb, szPath, lists);
  });
}

PVALTSHAREDB ShareDBOpenDefault(const ListResolution& lists) noexcept {
  return Guarded(kUnitOpen, static_cast<PVALTSHAREDB>(nullptr), [&] {
    PVALTSHAREDB db = nullptr;
    const int opened = OpenShareDb(&db, kLivePath, lists);
    if (opened < 0) return static_cast<PVALTSHAREDB>(nullptr);
    // A failed check hands out the database as it was opened.
    if (opened == 0) ShareDBCheckAndRebuild(&db, lists);
    return db;
  });
}

}  // namespace valt::share
