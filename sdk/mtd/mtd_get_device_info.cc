#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>
#include <cstring>

#include "internal/syslog.h"
#include "mtd/mtd_device.h"

static_assert(sizeof(mtd_info_user) == 32);

extern "C" {

VALT_API int VALTMTDGetDeviceInfo(const char* szDevice, void* pBuf, unsigned int cbBuf) {
  if (szDevice == nullptr || pBuf == nullptr || cbBuf < sizeof(mtd_info_user)) {
    valt::SysLog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  std::memset(pBuf, 0, cbBuf);
  valt::UniqueFd fd = valt::mtd::OpenDevice(szDevice, O_RDONLY);
  if (!fd) {
    valt::SysLog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  if (ioctl(fd.get(), MEMGETINFO, pBuf) != 0) {
    valt::SysLog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  return 0;
}

}  // extern "C"
