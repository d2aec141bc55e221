// Releasing lock files: counted releases, and the forked child's drop of its
// inherited copies.
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "lock/lock_table.h"

namespace {
constexpr char kUnit[] = "file_unlock";
}  // namespace

extern "C" {

VALT_API int VLIBFileUnlock(int mask) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    int result = 0;
    for (valt::lock::LockEntry& entry : valt::lock::VALTLockTable()) {
      if ((entry.bit & mask) == 0 || entry.fd < 0) continue;
      if (entry.count > 1) {
        --entry.count;
        continue;
      }
      const valt::lock::Release release = valt::lock::ReleaseEntry(entry);
      if (!release.unlocked) result = valt::Fail(ERR_UNLOCK_FAILED, kUnit, __LINE__);
      if (!release.closed) result = -1;
    }
    return result;
  });
}

VALT_API int VLIBFileLockCloseAll(void) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    int result = 0;
    for (valt::lock::LockEntry& entry : valt::lock::VALTLockTable()) {
      entry.count = 0;
      entry.mode = 0;
      if (entry.fd < 0) continue;
      // Closing, not unlocking: the lock belongs to the open file the parent
      // shares with this child, and an unlock here would release the parent's.
      if (::close(entry.fd) != 0) result = -1;
      entry.fd = -1;
    }
    return result;
  });
}

}  // extern "C"
