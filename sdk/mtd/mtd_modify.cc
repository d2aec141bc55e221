// The device kernel's own requests: a partition's new placement and a
// replaced FIS directory entry.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>

#include "internal/syslog.h"
#include "mtd/mtd_device.h"

extern "C" {

VALT_API int VALTMTDModifyFISEntry(const char* szDevice, const MTDFISINFO* pInfo) {
  if (szDevice == nullptr || pInfo == nullptr) {
    valt::SysLog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  valt::UniqueFd fd = valt::mtd::OpenDevice(szDevice, O_RDWR);
  if (!fd) {
    valt::SysLog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__,
                 szDevice, errno);
    return -1;
  }
  MTDFISINFO info = *pInfo;
  if (ioctl(fd.get(), valt::mtd::kSetFisEntryRequest, &info) != 0) {
    valt::SysLog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", __func__,
                 szDevice, errno);
    return -1;
  }
  return 0;
}

VALT_API int VALTMTDModifyPartitionSize(const char* szDevice, uint32_t ulOffset, uint32_t ulSize) {
  if (szDevice == nullptr) {
    valt::SysLog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  valt::UniqueFd fd = valt::mtd::OpenDevice(szDevice, O_RDWR);
  if (!fd) {
    valt::SysLog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", __func__, __LINE__,
                 szDevice, errno);
    return -1;
  }
  valt::mtd::PartitionPlacement placement{ulOffset, ulSize};
  if (ioctl(fd.get(), valt::mtd::kSetPartitionRequest, &placement) != 0) {
    valt::SysLog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
                 errno);
    return -1;
  }
  return 0;
}

}  // extern "C"
