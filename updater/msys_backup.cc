// The M-Systems road's backup: UPDTBackupOldPartition's copies and marker,
// the marker noting the partition table the copies were made from; and the
// restore from such a backup when an update was cut short, so that the next
// run starts from the old firmware and never backs up a half-written flash.
#include <string>
#include <vector>

#include "backup.h"
#include "fis_name.h"
#include "flash_copy.h"
#include "msys.h"
#include "report.h"

int MSysBackupOldPartition(const RunState& state, const FISENTRY* pEntries) {
  // A complete backup is the old firmware: the flash has been restored from
  // it (UPDTMSysUpdate), and it stays as it is.
  std::vector<FISENTRY> old;
  if (UPDTMSysFindCompleteBackup(state, &old) == 1) {
    UPDTReportBackupKept(kMSysPartitions);
    return 0;
  }
  return UPDTMakeBackup(state, pEntries, kMSysPartitions, MSysTableNote(pEntries).c_str());
}

int UPDTMSysFindCompleteBackup(const RunState& state, std::vector<FISENTRY>* pOld) {
  pOld->clear();
  std::string note;
  std::vector<FISENTRY> old(kMSysPartitions);
  if (state.plan.nRows != kMSysPartitions || UPDTReadBackupNote(state, &note) != 1 ||
      !MSysReadTableNote(state.plan, note, old.data()) ||
      UPDTBackupCopiesWhole(state, old.data(), kMSysPartitions) != 1) {
    return 0;
  }
  *pOld = std::move(old);
  return 1;
}

int UPDTMSysRestoreFromBackup(const RunState& state, const FISENTRY* pOld, const FISENTRY* pNow,
                              int nEntries) {
  if (pOld == nullptr || pNow == nullptr || nEntries != kMSysPartitions) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  // Another table means the cut came after a format: the flash gets the old
  // table, empty, and every partition its copy.
  bool formatted = false;
  for (int i = 0; i < nEntries; ++i) formatted = formatted || pNow[i].ulSize != pOld[i].ulSize;
  if (formatted) {
    uint32_t units[kMSysPartitions];
    for (int i = 0; i < nEntries; ++i) units[i] = MSysUnitsFor(pOld[i].ulSize);
    if (MSysFormatRecorded(state, units) < 0) {
      UPDTSysLog("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
  }
  for (int i = 0; i < nEntries; ++i) {
    const std::string device = MSysDevice(i);
    // A partition that still holds its old bytes is not written.
    if (!formatted &&
        UPDTCompareWithDevice(__func__, UPDTBackupFile(state, FisName(pOld[i]).text).c_str(),
                              device.c_str(), kWholeFile) == 0) {
      continue;
    }
    const std::string command =
        MSysRestoreCommand(MSysBackupSource(state, pOld[i]), i, pOld[i].ulDataLength);
    UPDTSysLog("%s(%d): command=[%s]", __func__, __LINE__, command.c_str());
    if (UPDTExecute(command.c_str()) < 0) return -1;
  }
  return 0;
}
