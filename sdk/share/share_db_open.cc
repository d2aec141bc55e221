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
  db->pDb = OpenCacheFile(path, 0, kBdbFileMode, create, created, kUnitOpen);
  if (db->pDb == nullptr) return nullptr;
  return db;
}

int BuildFromConf(VALTSHAREDB* db) {
  const UniqueFile conf = OpenRegular(kSmbConfPath, O_RDONLY).TakeStream("r");
  if (!conf) return Fail(ERR_OPEN_FAILED, kUnitOpen, __LINE__);
  return VALTShareDBBuild(conf.get(), db);
}

}  // namespace

int OpenShareDb(PVALTSHAREDB* out, const char* path) {
  UniqueShareDb db;
  const int opened = OpenCacheSet(path, kCacheSuffixes, kBuildLockPath, kUnitCheck, kUnitOpen,
                                  OpenShareFile, BuildFromConf, &db);
  if (opened < 0) return -1;
  if (*out != nullptr) VALTShareDBClose(*out);
  *out = db.release();
  return opened;
}

}  // namespace valt::share

using valt::share::kUnitOpen;

extern "C" {

VALT_API int VALTShareDBOpen(PVALTSHAREDB* ppShareDb, const char* szPath) noexcept {
  return valt::Guarded(kUnitOpen, -1, [&] {
    if (ppShareDb == nullptr || szPath == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitOpen, __LINE__);
    }
    return valt::share::OpenShareDb(ppShareDb, szPath);
  });
}

VALT_API PVALTSHAREDB VALTShareDBOpenDefault(void) noexcept {
  return valt::Guarded(kUnitOpen, static_cast<PVALTSHAREDB>(nullptr), [&] {
    PVALTSHAREDB db = nullptr;
    const int opened = valt::share::OpenShareDb(&db, valt::share::kLivePath);
    if (opened < 0) return static_cast<PVALTSHAREDB>(nullptr);
    // A failed check hands out the database as it was opened.
    if (opened == 0) VALTShareDBCheckAndRebuild(&db);
    return db;
  });
}

}  // extern "C"
