#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include "internal/syslog.h"
#include "mtd/mtd_device.h"
#include "mtd/mtd_whole_partition.h"

extern "C" {

VALT_API int VALTMTDErasePartition(const char* szDevice) noexcept {
  if (szDevice == nullptr) {
    return valt::mtd::ParameterError(__func__, __LINE__);
  }
  const int result = valt::mtd::RequestWholePartition(__func__, szDevice, MEMERASE);
  if (result > 0) {
    valt::SysLog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, result);
    return -1;
  }
  return result;
}

}  // extern "C"
