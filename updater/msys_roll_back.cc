// The M-Systems road's roll-back: every partition written back from its
// backup copy, marked or not, after the flash has been formatted with the
// old table when the patch had re-partitioned it or had written a partition
// past its old data length. Each copy is written up to its recorded data
// length only: the driver records what is written, and a whole copy would
// leave every partition full, without a unit to spare for a later
// re-partitioning.
#include <cstdint>
#include <cstring>
#include <string>

#include "msys.h"
#include "report.h"

namespace {

constexpr int kTableUnread = -2;

// The first partition whose data length the driver reports above its old one
// (fGrownOnly) or other than its old one, with that length in *pLength; -1
// when there is none, kTableUnread when the table cannot be read (logged).
int FirstLengthApart(const RunState& state, const FISENTRY* pOld, bool fGrownOnly,
                     uint32_t* pLength) {
  FISENTRY now[kMSysPartitions];
  std::memset(now, 0, sizeof now);
  if (UPDTMSysGetPartitionInfo(state.plan, now) < 0) return kTableUnread;
  for (int i = 0; i < kMSysPartitions; ++i) {
    const uint32_t length = now[i].ulDataLength;
    if (fGrownOnly ? length > pOld[i].ulDataLength : length != pOld[i].ulDataLength) {
      *pLength = length;
      return i;
    }
  }
  return -1;
}

// The driver keeps the furthest byte written as a partition's data length
// and lowers it only in a format: a partition the patch wrote past its old
// data length gets that length back only through a format with the old
// table. True when one did (logged), and when the table cannot be read.
bool DataLengthGrew(const RunState& state, const FISENTRY* pOld) {
  uint32_t length = 0;
  const int i = FirstLengthApart(state, pOld, true, &length);
  if (i >= 0) {
    UPDTSysLog(
        "%s(%d): partition [%s] has the data length [0x%08X], beyond its old [0x%08X]: the flash "
        "is formatted with the old table",
        "UPDTMSysRollBack", __LINE__, state.plan.rows[i].szPartName, length, pOld[i].ulDataLength);
  }
  return i != -1;
}

// Whether the driver reports every old data length again; the first that
// differs is logged: the flash then does not hold the old firmware.
bool DataLengthsRestored(const RunState& state, const FISENTRY* pOld) {
  uint32_t length = 0;
  const int i = FirstLengthApart(state, pOld, false, &length);
  if (i >= 0) {
    UPDTSysLog(
        "%s(%d): the data length of partition [%s] could not be restored: [0x%08X], old "
        "[0x%08X]",
        "UPDTMSysRollBack", __LINE__, state.plan.rows[i].szPartName, length, pOld[i].ulDataLength);
  }
  return i == -1;
}

}  // namespace

int UPDTMSysRollBack(const RunState& state, const FISENTRY* pEntries, int nEntries,
                     int fRepartitioned) {
  if (pEntries == nullptr || nEntries < kMSysPartitions || nEntries < state.plan.nRows) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  if (fRepartitioned == 1 || DataLengthGrew(state, pEntries)) {
    uint32_t units[kMSysPartitions] = {};
    for (int i = 0; i < kMSysPartitions; ++i) units[i] = MSysUnitsFor(pEntries[i].ulSize);
    if (MSysFormatRecorded(state, units) < 0) {
      UPDTSysLog("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
  }
  for (int row = 0; row < state.plan.nRows; ++row) {
    const std::string command =
        MSysRestoreCommand(MSysBackupSource(state, pEntries[row]), row, pEntries[row].ulDataLength);
    UPDTSysLog("%s(%d): command=[%s]", __func__, __LINE__, command.c_str());
    if (UPDTExecute(command.c_str()) < 0) return -1;
    UPDTSetProgress('P', 65 + 5 * row);
    UPDTSysLog("%s: Finish updating [%s]", __func__, state.plan.rows[row].szPartName);
  }
  return DataLengthsRestored(state, pEntries) ? 0 : -1;
}
