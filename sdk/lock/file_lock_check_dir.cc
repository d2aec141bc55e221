// The lock directory check: "/tmp/lock/" and every lock file in it exist
// before any lock is tried.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/lock.h>

#include "internal/fail.h"
#include "lock/lock_table.h"

namespace valt::lock {
namespace {

constexpr char kUnit[] = "file_lock_check_dir";

UniqueFd FailDir(int code, int line) {
  Fail(code, kUnit, line);
  return UniqueFd();
}

}  // namespace

UniqueFd CheckLockDir() {
  UniqueFd dir = OpenLockDir();
  if (!dir && errno == ENOENT) {
    // Made private first and opened to all only once it is surely ours. A
    // concurrent first lock call of another process may win the race; its
    // directory serves as well.
    const bool made = ::mkdir(kLockDir, 0700) == 0;
    if (!made && errno != EEXIST) return FailDir(ERR_LOCK_DIR, __LINE__);
    dir = OpenLockDir();
    if (dir && made && ::fchmod(dir.get(), 0755) != 0) return FailDir(ERR_LOCK_DIR, __LINE__);
  }
  // Anything else in the directory's place, a link to a directory included,
  // is refused rather than followed.
  if (!dir) return FailDir(ERR_LOCK_DIR, __LINE__);

  for (const LockEntry& entry : VALTLockTable()) {
    struct stat st;
    if (::fstatat(dir.get(), entry.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      continue;
    }
    // Created without truncation, so a file that appeared meanwhile, perhaps
    // locked by another process, is left as it is.
    if (!OpenLockFile(dir.get(), entry, O_WRONLY | O_CREAT)) {
      return FailDir(ERR_OPEN_FAILED, __LINE__);
    }
  }
  return dir;
}

}  // namespace valt::lock

extern "C" {

VALT_API int VLIBFileLockCheckDir(void) { return valt::lock::CheckLockDir() ? 0 : -1; }

}  // extern "C"
