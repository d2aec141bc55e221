// The M-Systems flash's partition table, read from its driver into eight
// records in FIS directory form.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "base/fd.h"
#include "msys.h"
#include "report.h"

int UPDTMSysGetPartitionInfo(const PatchPlan& plan, FISENTRY* pEntries) {
  if (pEntries == nullptr) {
    UPDTSysLog("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  // Partition k is written to "/dev/mtd<k>" and named after row k: a table
  // of fewer rows (the junior board's six) has no name for the last ones,
  // and its writes would go to the wrong partitions. Refused before the
  // flash is touched.
  if (plan.nRows != kMSysPartitions) {
    UPDTSysLog("%s(%d): the board's partition table has %d rows, the flash %d partitions", __func__,
               __LINE__, plan.nRows, kMSysPartitions);
    return -1;
  }
  uint32_t pairs[2 * kMSysPartitions] = {};
  const valt::UniqueFd fd(valt::RetryOnEintr(
      [] { return ::open(kMSysControlDevice, O_RDWR | O_LARGEFILE | O_CLOEXEC); }));
  if (!fd) {
    UPDTSysLog("%s(%d): fail to open /dev/mtd0, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  if (::ioctl(fd.get(), kMSysGetTableRequest, pairs) != 0) {
    UPDTSysLog("%s(%d): fail to get partition information, errno = %d", __func__, __LINE__, errno);
    return -1;
  }
  MSysFillRecords(plan, pairs, pEntries);
  return kMSysPartitions;
}
