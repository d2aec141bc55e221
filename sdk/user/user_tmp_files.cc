// Putting the dump's temporary account files in place, or away.
#include <valt/error.h>
#include <valt/user.h>

#include "db/cache_dump.h"
#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "user/user_commit.h"
#include "user/user_internal.h"
#include "user/user_store.h"

namespace {

using valt::user::kUnitRemove;
using valt::user::kUnitRename;

// The password hashes first: smbpasswd, shadow, then passwd and mail.
constexpr valt::DumpTempPair kPairs[] = {
    {valt::user::kSmbPasswdTmpPath, valt::user::kSmbPasswdPath},
    {valt::user::kShadowTmpPath, valt::user::kShadowPath},
    {valt::user::kPasswdTmpPath, valt::user::kPasswdPath},
    {valt::user::kMailTmpPath, valt::user::kMailPath},
};

// Moves each temporary file over its target in kPairs order, with the user commit's marker passed
// along. Each failing pair is logged as a warning.
int RenameTmpFiles() {
  return valt::RenameDumpTemps(
      kPairs, valt::user::kUserCommit.marker, kUnitRename, [](const valt::DumpTempPair& pair) {
        valt::SysLog(LOG_WARNING, "%s:%d rename %s file failed!", kUnitRename, __LINE__, pair.tmp);
      });
}

// Deletes the temporary files of kPairs and logs each one that could not be removed.
int RemoveTmpFiles() {
  return valt::RemoveDumpTemps(kPairs, kUnitRemove, [](const valt::DumpTempPair& pair) {
    valt::SysLog(LOG_WARNING, "%s:%d remove %s file failed!", kUnitRemove, __LINE__, pair.tmp);
  });
}

}  // namespace

extern "C" {

// The C entry points wrap these helpers in valt::Guarded under their own unit names with -1.
VALT_API int USERIRenameTmpFiles(void) noexcept {
  return valt::Guarded(kUnitRename, -1, [&] { return RenameTmpFiles(); });
}

VALT_API int USERIRemoveTmpFiles(void) noexcept {
  return valt::Guarded(kUnitRemove, -1, [&] { return RemoveTmpFiles(); });
}

}  // extern "C"
