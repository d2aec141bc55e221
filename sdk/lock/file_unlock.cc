// Releasing lock files: counted releases, and the forked child's drop of its
// inherited copies.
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
      valt::HeldLockFile& file = *entry.held;
      if ((entry.bit & mask) == 0 || !file.held()) continue;
      if (file.count > 1) {
        --file.count;
        continue;
      }
      const valt::HeldLockFile::Release release = file.Unlock();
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
      // Closing, not unlocking: the lock belongs to the open file the parent
      // shares with this child, and an unlock here would release the parent's.
      if (!entry.held->Forget()) result = -1;
    }
    return result;
  });
}

}  // extern "C"
