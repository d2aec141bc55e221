#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "mtd/mtd_device.h"

static_assert(sizeof(mtd_info_user) == 32);

namespace {

// The unit under which an exception leaving the work is recorded. The work
// logs in the name of the exported function (its __func__, captured: inside
// the work __func__ names the lambda).
constexpr char kUnit[] = "mtd_get_device_info";

}  // namespace

extern "C" {

VALT_API int VALTMTDGetDeviceInfo(const char* szDevice, void* pBuf, unsigned int cbBuf) noexcept {
  return valt::Guarded(kUnit, -1, [&, caller = __func__] {
    if (szDevice == nullptr || pBuf == nullptr || cbBuf < sizeof(mtd_info_user)) {
      return valt::mtd::ParameterError(caller, __LINE__);
    }
    std::memset(pBuf, 0, cbBuf);
    valt::UniqueFd fd = valt::mtd::OpenForQuery(caller, szDevice);
    if (!fd) return -1;
    if (ioctl(fd.get(), MEMGETINFO, pBuf) != 0) {
      valt::SysLog(LOG_ERR, "%s(%d): fail to get mtd size, errno = %d", caller, __LINE__, errno);
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
