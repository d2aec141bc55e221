// Formatting the M-Systems flash into units and giving it a partition table.
// The road treats a formatted flash as empty: every partition is written
// again afterwards.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "base/fd.h"
#include "msys.h"
#include "report.h"

int UPDTMSysFormat(const uint32_t* pUnits, int nUnits) {
  if (pUnits == nullptr || nUnits != kMSysPartitions) {
    UPDTSysLog("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  // A table the driver would refuse is refused before the format empties
  // the flash.
  uint64_t total = 0;
  for (int i = 0; i < nUnits; ++i) total += pUnits[i];
  if (total > kMSysUnits) {
    UPDTSysLog("%s(%d): the partitions take %llu units, the flash has %u", __func__, __LINE__,
               static_cast<unsigned long long>(total), kMSysUnits);
    return -1;
  }
  uint32_t table[kMSysPartitions];
  for (int i = 0; i < nUnits; ++i) table[i] = pUnits[i];
  const valt::UniqueFd fd(valt::RetryOnEintr(
      [] { return ::open(kMSysControlDevice, O_RDWR | O_LARGEFILE | O_CLOEXEC); }));
  if (!fd) {
    UPDTSysLog("%s(%d): failed to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  if (::ioctl(fd.get(), kMSysFormatRequest, static_cast<unsigned long>(kMSysUnits)) != 0) {
    UPDTSysLog("%s(%d): failed to format, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  if (::ioctl(fd.get(), kMSysSetTableRequest, table) != 0) {
    UPDTSysLog("%s(%d): failed to partition, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  return 0;
}
