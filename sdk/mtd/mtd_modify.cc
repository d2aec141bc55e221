// The device kernel's own requests: a partition's new placement and a
// replaced FIS directory entry.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "mtd/mtd_device.h"

namespace {

// The unit under which an exception leaving the work is recorded. The work
// logs in the name of the exported function (its __func__, captured: inside
// the work __func__ names the lambda).
constexpr char kUnitFisEntry[] = "mtd_modify_fis_entry";
constexpr char kUnitPartitionSize[] = "mtd_modify_partition_size";

}  // namespace

extern "C" {

VALT_API int VALTMTDModifyFISEntry(const char* szDevice, const MTDFISINFO* pInfo) noexcept {
  return valt::Guarded(kUnitFisEntry, -1, [&, caller = __func__] {
    if (szDevice == nullptr || pInfo == nullptr) {
      return valt::mtd::ParameterError(caller, __LINE__);
    }
    valt::UniqueFd fd = valt::mtd::OpenForChange(caller, szDevice);
    if (!fd) return -1;
    MTDFISINFO info = *pInfo;
    if (ioctl(fd.get(), valt::mtd::kSetFisEntryRequest, &info) != 0) {
      valt::SysLog(LOG_ERR, "%s: Failed to set the mtd info of %s by ioctl, errno = %d\n", caller,
                   szDevice, errno);
      return -1;
    }
    return 0;
  });
}

VALT_API int VALTMTDModifyPartitionSize(const char* szDevice, uint32_t ulOffset,
                                        uint32_t ulSize) noexcept {
  return valt::Guarded(kUnitPartitionSize, -1, [&, caller = __func__] {
    if (szDevice == nullptr) {
      return valt::mtd::ParameterError(caller, __LINE__);
    }
    valt::UniqueFd fd = valt::mtd::OpenForChange(caller, szDevice);
    if (!fd) return -1;
    valt::mtd::PartitionPlacement placement{ulOffset, ulSize};
    if (ioctl(fd.get(), valt::mtd::kSetPartitionRequest, &placement) != 0) {
      valt::SysLog(LOG_ERR, "Failed to set the mtd info of %s by ioctl, errno = %d\n", szDevice,
                   errno);
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
