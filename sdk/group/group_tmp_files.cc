// Putting the group dump's temporary files in place, or away.
#include <valt/error.h>
#include <valt/group.h>

#include <cerrno>

#include "db/cache_dump.h"
#include "group/group_cache.h"
#include "group/group_commit.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/syslog.h"

namespace valt::group {
namespace {

// Each temporary dump file is paired with the live path it replaces. Both helpers below walk these
// two pairs.
constexpr DumpTempPair kPairs[] = {
    {kGroupTmpPath, kGroupPath},
    {kGroupDescTmpPath, kGroupDescPath},
};

int RenameTempFiles() {
  // Each temporary file is moved onto its live path under the group commit marker. The callback
  // logs every pair that fails, with errno.
  return RenameDumpTemps(kPairs, kGroupCommit.marker, kUnitRename, [](const DumpTempPair& pair) {
    SysLog(LOG_ERR, "%s:%d Rename [%s]->[%s] fail, errno=%d/%m", kUnitRename, __LINE__, pair.tmp,
           pair.live, errno);
  });
}

int RemoveTempFiles() {
  // Removal touches only the temporary paths, and each failure is logged with errno.
  return RemoveDumpTemps(kPairs, kUnitRemove, [](const DumpTempPair& pair) {
    SysLog(LOG_ERR, "%s:%d Remove [%s] failed! errno=%d/%m", kUnitRemove, __LINE__, pair.tmp,
           errno);
  });
}

}  // namespace
}  // namespace valt::group

extern "C" {

VALT_API int GROUPIRenameTempFiles(void) noexcept {
  // The C entry point runs the work inside Guarded, with -1 as its fallback result.
  return valt::Guarded(valt::group::kUnitRename, -1,
                       [&] { return valt::group::RenameTempFiles(); });
}

VALT_API int GROUPIRemoveTempFiles(void) noexcept {
  return valt::Guarded(valt::group::kUnitRemove, -1,
                       [&] { return valt::group::RemoveTempFiles(); });
}

}  // extern "C"
