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

int ShareDBRebuild(const ListResolution& lists) {
  // What a rebuild that stopped half-way left is never installed unbuilt.
  RemoveCacheFiles(kTmpPath, kCacheSuffixes);
  PVALTSHAREDB fresh = nullptr;
  const int built = OpenShareDb(&fresh, kTmpPath, lists);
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

namespace {

int CheckAndRebuild(PVALTSHAREDB* db, const ListResolution& lists) {
  VALTBDB* const files[] = {(*db)->pDb};
  const CacheSource sources[] = {{kSmbConfPath, (*db)->pDb}};
  const CacheCheck check = {files,
                            sources,
                            kBuildLockPath,
                            kUnitCheck,
                            kUnitCheck,
                            lists.rebuild,
                            "rebuild of the share cache"};
  const int checked = CheckCacheSet(check);
  if (checked != 1) return checked;
  if (OpenShareDb(db, kLivePath, lists) < 0) {
    SysLog(LOG_ERR, "%s:%d VALTShareDBOpen [%s] failed. valterr=0x%04X", kUnitCheck, __LINE__,
           kLivePath, VLIBErrorGet());
    return Fail(ERR_OPEN_FAILED, kUnitCheck, __LINE__);
  }
  return 1;
}

}  // namespace

int ShareDBCheckAndRebuild(PVALTSHAREDB* ppShareDb, const ListResolution& lists) noexcept {
  return Guarded(kUnitCheck, -1, [&] {
    if (ppShareDb == nullptr || *ppShareDb == nullptr || (*ppShareDb)->pDb == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitCheck, __LINE__);
    }
    return CheckAndRebuild(ppShareDb, lists);
  });
}

}  // namespace valt::share
