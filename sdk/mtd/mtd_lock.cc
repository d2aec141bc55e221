/*
 * The public lock and unlock both delegate to VALTMTDILock, differing only in the mode passed and
 * the unit under which Guarded records an escaping exception. VALTMTDILock logs under its own
 * __func__, so failures from either entry point read as VALTMTDILock.
 */
#include "mtd/mtd_lock.h"

#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "mtd/mtd_device.h"
#include "mtd/mtd_whole_partition.h"

namespace {

// The units under which an exception leaving the work is recorded.
constexpr char kUnitLock[] = "mtd_lock_partition";
constexpr char kUnitUnlock[] = "mtd_unlock_partition";

}  // namespace

extern "C" {

int VALTMTDILock(const char* szDevice, int fMode) {
  if (szDevice == nullptr) {
    return valt::mtd::ParameterError(__func__, __LINE__);
  }
  const int result =
      valt::mtd::RequestWholePartition(__func__, szDevice, fMode == 1 ? MEMLOCK : MEMUNLOCK);
  // A positive result is reported as the errno, as in "errno = 30" for a locked partition. Zero
  // and -1 are returned unchanged.
  if (result > 0) {
    valt::SysLog(LOG_ERR, "Could not lock/unlock MTD device: %s, errno = %d\n", szDevice, result);
    return -1;
  }
  return result;
}

VALT_API int VALTMTDLockPartition(const char* szDevice) noexcept {
  return valt::Guarded(kUnitLock, -1, [&] { return VALTMTDILock(szDevice, 1); });
}

VALT_API int VALTMTDUnlockPartition(const char* szDevice) noexcept {
  return valt::Guarded(kUnitUnlock, -1, [&] { return VALTMTDILock(szDevice, 0); });
}

}  // extern "C"
