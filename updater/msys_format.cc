// Formatting the M-Systems flash into units and giving it a partition table.
// The road treats a formatted flash as empty: every partition is written
// again afterwards. The table is recorded beside the package first, so that
// a flash left without partitions by a cut can be given it again.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "backup.h"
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

namespace {

// The record holds the table as the backup's marker notes one: sizes in
// bytes, data lengths 0.
std::string PlannedTableNote(const uint32_t* units) {
  FISENTRY entries[kMSysPartitions];
  std::memset(entries, 0, sizeof entries);
  for (int i = 0; i < kMSysPartitions; ++i) entries[i].ulSize = units[i] * kMSysUnitSize;
  return MSysTableNote(entries);
}

}  // namespace

int MSysFormatRecorded(const RunState& state, const uint32_t* pUnits) {
  if (!UPDTWriteSynced(state.szUpdateDir, kMSysPlannedTableName, PlannedTableNote(pUnits))) {
    UPDTSysLog("%s(%d): fail to record the planned partition table in [%s/%s], errno = %d",
               __func__, __LINE__, state.szUpdateDir, kMSysPlannedTableName, errno);
    return -1;
  }
  if (UPDTMSysFormat(pUnits, kMSysPartitions) < 0) return -1;
  UPDTRemoveSynced(state.szUpdateDir, kMSysPlannedTableName);
  return 0;
}

int MSysRepairUnpartitioned(const RunState& state, FISENTRY* pEntries) {
  for (int i = 0; i < kMSysPartitions; ++i) {
    if (pEntries[i].ulSize != 0) return 0;
  }
  const std::string path = std::string(state.szUpdateDir) + "/" + kMSysPlannedTableName;
  std::string note;
  FISENTRY planned[kMSysPartitions];
  if (!UPDTReadSmallFile(path, 4096, &note) || !MSysReadTableNote(state.plan, note, planned)) {
    UPDTSysLog("%s(%d): the flash has no partitions and no planned table [%s] to give it", __func__,
               __LINE__, path.c_str());
    return -1;
  }
  // A formatted flash is empty: every partition must then come from the
  // package.
  for (int row = 0; row < state.plan.nRows; ++row) {
    struct stat st;
    const std::string image =
        std::string(state.szUpdateDir) + "/" + state.plan.rows[row].szFileName;
    if (::lstat(image.c_str(), &st) != 0) {
      UPDTSysLog("%s(%d): the flash has no partitions and the package lacks [%s] to fill them",
                 __func__, __LINE__, state.plan.rows[row].szFileName);
      return -1;
    }
  }
  UPDTSysLog(
      "%s(%d): the flash has no partitions, it is formatted with the table [%s] that an "
      "interrupted update planned",
      __func__, __LINE__, path.c_str());
  uint32_t units[kMSysPartitions];
  for (int i = 0; i < kMSysPartitions; ++i) units[i] = MSysUnitsFor(planned[i].ulSize);
  if (UPDTMSysFormat(units, kMSysPartitions) < 0 ||
      UPDTMSysGetPartitionInfo(state.plan, pEntries) < 0) {
    return -1;
  }
  UPDTRemoveSynced(state.szUpdateDir, kMSysPlannedTableName);
  return 0;
}
