// Keeping the share database current: rebuilding it when smb.conf changed
// behind the SDK's back, and reopening it when another process replaced it.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include "db/cache_files.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

// Builds a new cache beside the live one, closes it and renames it over the
// live file.
int Rebuild() {
  // What a rebuild that stopped half-way left is never installed unbuilt.
  RemoveCacheFiles(kTmpPath, kCacheSuffixes);
  PVALTSHAREDB fresh = nullptr;
  const int built = OpenShareDb(&fresh, kTmpPath);
  // Written out in full before it goes live; a file that could not be
  // removed above was opened, not built.
  if (fresh != nullptr) VALTShareDBClose(fresh);
  if (built != 1) return Fail(ERR_OPEN_FAILED, kUnitCheck, __LINE__);
  if (RenameCacheFiles(kTmpPath, kLivePath, kCacheSuffixes, kUnitCheck) != 0) {
    RemoveCacheFiles(kTmpPath, kCacheSuffixes);
    return -1;
  }
  return 0;
}

int CheckAndRebuild(PVALTSHAREDB* db) {
  VALTBDB* const files[] = {(*db)->pDb};
  const CacheSource sources[] = {{kSmbConfPath, (*db)->pDb}};
  const CacheCheck check = {files,
                            sources,
                            kBuildLockPath,
                            kUnitCheck,
                            kUnitCheck,
                            Rebuild,
                            "rebuild of the share cache"};
  const int checked = CheckCacheSet(check);
  if (checked != 1) return checked;
  if (OpenShareDb(db, kLivePath) < 0) {
    SysLog(LOG_ERR, "%s:%d VALTShareDBOpen [%s] failed. valterr=0x%04X", kUnitCheck, __LINE__,
           kLivePath, VLIBErrorGet());
    return Fail(ERR_OPEN_FAILED, kUnitCheck, __LINE__);
  }
  return 1;
}

}  // namespace
}  // namespace valt::share

using valt::share::kUnitCheck;

extern "C" {

VALT_API int VALTShareDBCheckAndRebuild(PVALTSHAREDB* ppShareDb) noexcept {
  return valt::Guarded(kUnitCheck, -1, [&] {
    if (ppShareDb == nullptr || *ppShareDb == nullptr || (*ppShareDb)->pDb == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitCheck, __LINE__);
    }
    return valt::share::CheckAndRebuild(ppShareDb);
  });
}

}  // extern "C"
