// The device kernel's own requests: a partition's new placement and a
// replaced FIS directory entry.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>

#include "internal/syslog.h"
#include "mtd/mtd_device.h"

extern "C" {

VALT_API int VALTMTDModifyFISEntry(const char* szDevice, const MTDFISINFO* pInfo) noexcept {
  if (szDevice == nullptr || pInfo == nullptr) {
    return valt::mtd::ParameterError(__func__, __LINE__);
  }
  valt::UniqueFd fd = valt::mtd::OpenForChange(__func__, szDevice);
  if (!fd) return -1;
  MTDFISINFO info = *pInfo;
  if (ioctl(fd.get(), valt::mtd::kSetFisEntryRequest, &info) != 0) {
    valt::SysLog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__,
                 szDevice, errno);
    return -1;
  }
  return 0;
}

VALT_API int VALTMTDModifyPartitionSize(const char* szDevice, uint32_t ulOffset, uint32_t ulSize) noexcept {
  if (szDevice == nullptr) {
    return valt::mtd::ParameterError(__func__, __LINE__);
  }
  valt::UniqueFd fd = valt::mtd::OpenForChange(__func__, szDevice);
  if (!fd) return -1;
  valt::mtd::PartitionPlacement placement{ulOffset, ulSize};
  if (ioctl(fd.get(), valt::mtd::kSetPartitionRequest, &placement) != 0) {
    valt::SysLog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
                 errno);
    return -1;
  }
  return 0;
}

}  // extern "C"
