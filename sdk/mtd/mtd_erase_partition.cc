#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "mtd/mtd_device.h"
#include "mtd/mtd_whole_partition.h"

namespace {

// The unit under which an exception leaving the work is recorded. The work
// logs in the name of the exported function (its __func__, captured: inside
// the work __func__ names the lambda).
constexpr char kUnit[] = "mtd_erase_partition";

}  // namespace

extern "C" {

VALT_API int VALTMTDErasePartition(const char* szDevice) noexcept {
  return valt::Guarded(kUnit, -1, [&, caller = __func__] {
    if (szDevice == nullptr) {
      return valt::mtd::ParameterError(caller, __LINE__);
    }
    const int result = valt::mtd::RequestWholePartition(caller, szDevice, MEMERASE);
    if (result > 0) {
      valt::SysLog(LOG_ERR, "Could not erase MTD device: %s, errno = %d\n", szDevice, result);
      return -1;
    }
    return result;
  });
}

}  // extern "C"
