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

VALT_API int VALTMTDGetDeviceInfo(const char* szDevice, void* pBuf, unsigned int cbBuf) noexcept {
  if (szDevice == nullptr || pBuf == nullptr || cbBuf < sizeof(mtd_info_user)) {
    return valt::mtd::ParameterError(__func__, __LINE__);
  }
  std::memset(pBuf, 0, cbBuf);
  valt::UniqueFd fd = valt::mtd::OpenForQuery(__func__, szDevice);
  if (!fd) return -1;
  if (ioctl(fd.get(), MEMGETINFO, pBuf) != 0) {
    valt::SysLog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  return 0;
}

}  // extern "C"
