// Putting the group dump's temporary files in place, or away.
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cerrno>
#include <cstdio>

#include "db/cache_dump.h"
#include "group/group_cache.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

struct Pair {
  const char* tmp;
  const char* live;
};

constexpr Pair kPairs[] = {
    {kGroupTmpPath, kGroupPath},
    {kGroupDescTmpPath, kGroupDescPath},
};

// The directory whose entries the renames change.
constexpr char kDirectory[] = "/etc";

// Whatever is at the path, a dangling link too (which stat would not see,
// and which would then never be removed).
bool Exists(const char* path) {
  struct stat st = {};
  return lstat(path, &st) == 0;
}

int RenameTempFiles() {
  bool renamed = false;
  for (const Pair& pair : kPairs) {
    if (!Exists(pair.tmp)) continue;
    if (rename(pair.tmp, pair.live) != 0) {
      SysLog(LOG_ERR, "%s:%d Rename [%s]->[%s] fail, errno=%d/%m", kUnitRename, __LINE__, pair.tmp,
             pair.live, errno);
      return Fail(ERR_RENAME_FAILED, kUnitRename, __LINE__);
    }
    renamed = true;
  }
  return renamed ? SyncDirectory(kDirectory, kUnitRename) : 0;
}

int RemoveTempFiles() {
  int result = 0;
  for (const Pair& pair : kPairs) {
    if (!Exists(pair.tmp)) continue;
    if (unlink(pair.tmp) != 0) {
      SysLog(LOG_ERR, "%s:%d Remove [%s] failed! errno=%d/%m", kUnitRemove, __LINE__, pair.tmp,
             errno);
      result = Fail(ERR_REMOVE_FAILED, kUnitRemove, __LINE__);
    }
  }
  return result;
}

}  // namespace
}  // namespace valt::group

extern "C" {

VALT_API int GROUPIRenameTempFiles(void) noexcept {
  return valt::Guarded(valt::group::kUnitRename, -1,
                       [&] { return valt::group::RenameTempFiles(); });
}

VALT_API int GROUPIRemoveTempFiles(void) noexcept {
  return valt::Guarded(valt::group::kUnitRemove, -1,
                       [&] { return valt::group::RemoveTempFiles(); });
}

}  // extern "C"
