// Putting the dump's temporary account files in place, or away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cerrno>

#include "db/cache_dump.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"

namespace {

using valt::user::kUnitRemove;
using valt::user::kUnitRename;

struct Pair {
  const char* tmp;
  const char* live;
};

// The password hashes first: smbpasswd, shadow, then passwd and mail.
constexpr Pair kPairs[] = {
    {valt::user::kSmbPasswdTmpPath, valt::user::kSmbPasswdPath},
    {valt::user::kShadowTmpPath, valt::user::kShadowPath},
    {valt::user::kPasswdTmpPath, valt::user::kPasswdPath},
    {valt::user::kMailTmpPath, valt::user::kMailPath},
};

// The directories whose entries the renames change.
constexpr const char* kDirectories[] = {"/usr/valt/etc/private", "/etc"};

bool Exists(const char* path) {
  struct stat st = {};
  return lstat(path, &st) == 0;
}

int RenameTmpFiles() {
  bool renamed = false;
  for (const Pair& pair : kPairs) {
    if (!Exists(pair.tmp)) continue;
    if (rename(pair.tmp, pair.live) != 0) {
      valt::SysLog(LOG_WARNING, "%s:%d rename %s file failed!", kUnitRename, __LINE__, pair.tmp);
      return valt::Fail(ERR_RENAME_FAILED, kUnitRename, __LINE__);
    }
    renamed = true;
  }
  if (!renamed) return 0;
  for (const char* dir : kDirectories) {
    if (valt::SyncDirectory(dir, kUnitRename) != 0) return -1;
  }
  return 0;
}

int RemoveTmpFiles() {
  int result = 0;
  for (const Pair& pair : kPairs) {
    if (!Exists(pair.tmp)) continue;
    if (unlink(pair.tmp) != 0) {
      valt::SysLog(LOG_WARNING, "%s:%d remove %s file failed!", kUnitRemove, __LINE__, pair.tmp);
      result = valt::Fail(ERR_REMOVE_FAILED, kUnitRemove, __LINE__);
    }
  }
  return result;
}

}  // namespace

extern "C" {

VALT_API int USERIRenameTmpFiles(void) noexcept {
  return valt::Guarded(kUnitRename, -1, [&] { return RenameTmpFiles(); });
}

VALT_API int USERIRemoveTmpFiles(void) noexcept {
  return valt::Guarded(kUnitRemove, -1, [&] { return RemoveTmpFiles(); });
}

}  // extern "C"
