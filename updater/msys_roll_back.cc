// The M-Systems road's roll-back: every partition written back from its
// backup copy, marked or not, after the flash has been formatted with the
// old table when the patch had re-partitioned it. Each copy is written up to
// its recorded data length only: the driver records what is written, and a
// whole copy would leave every partition full, without a unit to spare for a
// later re-partitioning.
#include <string>

#include "msys.h"
#include "report.h"

int UPDTMSysRollBack(const RunState& state, const FISENTRY* pEntries, int nEntries,
                     int fRepartitioned) {
  if (pEntries == nullptr || nEntries < 1 || nEntries < state.plan.nRows) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  if (fRepartitioned == 1) {
    uint32_t units[kMSysPartitions] = {};
    for (int i = 0; i < kMSysPartitions && i < nEntries; ++i) {
      units[i] = MSysUnitsFor(pEntries[i].ulSize);
    }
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
  return 0;
}
