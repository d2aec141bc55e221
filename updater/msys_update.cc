// The M-Systems road as a whole, from reading the partition table to the
// removal of the backup: the driver hands it the run on an M-Systems boot
// flash and takes its result code.
#include <cstring>
#include <vector>

#include "fis_name.h"
#include "msys.h"

namespace {

constexpr char kFn[] = "UPDTMSysUpdate";
constexpr char kCongratulation[] = "Congratulation!! The update has been completed!!";

void LogRecords(const FISENTRY* entries, int count) {
  UPDTSysLog("number of partitions = [%d]", count);
  for (int i = 0; i < count; ++i) {
    UPDTSysLog("[%s]  0x%08lX  0x%08lX  0x%08lX\n", FisName(entries[i]).text,
               static_cast<unsigned long>(entries[i].ulFlashBase),
               static_cast<unsigned long>(entries[i].ulSize),
               static_cast<unsigned long>(entries[i].ulDataLength));
  }
}

// After a failed patch or configuration migration; false when the roll-back
// itself failed. With -g there is nothing to roll back from.
bool RollBack(const FISENTRY* entries, int repartitioned) {
  if (gfGroupUpdate) return true;
  const bool restored = UPDTMSysRollBack(entries, kMSysPartitions, repartitioned) >= 0;
  if (!restored) UPDTSysLog("%s: UPDTRollBack() fail", kFn);
  UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  return restored;
}

// A complete backup of an update that was cut short: the flash gets the old
// firmware again and the run goes on from the table the backup was made
// from (the driver's data lengths after a restore are no longer the
// images'). 0, or -1 with the backup kept.
int RestoreInterruptedUpdate(FISENTRY* entries) {
  std::vector<FISENTRY> old;
  if (UPDTMSysFindCompleteBackup(&old) != 1) return 0;
  UPDTSysLog(
      "%s(%d): the backup [%s/%s] of an interrupted update is complete, the flash is "
      "restored from it",
      kFn, __LINE__, gszUpdateDir, kBackupDirName);
  if (UPDTMSysRestoreFromBackup(old.data(), entries, kMSysPartitions) < 0) {
    UPDTSysLog("%s(%d): restore failed, the backup [%s/%s] is kept", kFn, __LINE__, gszUpdateDir,
               kBackupDirName);
    return -1;
  }
  std::memcpy(entries, old.data(), sizeof(FISENTRY) * kMSysPartitions);
  return 0;
}

}  // namespace

int UPDTMSysUpdate(char* pchPhase) {
  char ignored = 'A';
  if (pchPhase == nullptr) pchPhase = &ignored;
  *pchPhase = 'P';
  UPDTSetProgress('P', 0);

  FISENTRY entries[kMSysPartitions];
  std::memset(entries, 0, sizeof entries);
  const int count = UPDTMSysGetPartitionInfo(entries);
  if (count < 0) return kErrReadPartitions;
  LogRecords(entries, count);
  UPDTSetProgress('P', 10);

  if (!gfGroupUpdate && RestoreInterruptedUpdate(entries) < 0) return kErrWrite;
  if (UPDTMSysInitPatchInfo(entries, kMSysPartitions) < 0) {
    UPDTSysLog("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    return kErrPatchPlan;
  }
  UPDTSetProgress('P', 20);
  if (!gfGroupUpdate && MSysBackupOldPartition(entries) < 0) {
    UPDTSysLog("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    return kErrBackup;
  }
  UPDTSetProgress('P', 60);

  int result = 0;
  int repartitioned = 0;
  bool restored = true;
  if (UPDTMSysDoPatch(entries, kMSysPartitions, &repartitioned) < 0) {
    UPDTSysLog("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    result = kErrWrite;
    restored = RollBack(entries, repartitioned);
  } else {
    UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    UPDTSetProgress('P', 100);
    *pchPhase = 'C';
    UPDTSetProgress('C', 0);
    if (!gfGroupUpdate && UPDTUpdateConfig() < 0) {
      result = kErrConfig;
      restored = RollBack(entries, repartitioned);
    }
  }
  if (result == 0) {
    UPDTSetProgress('C', 100);
    *pchPhase = 'R';
    UPDTSetProgress('R', 0);
    UPDTSysLog("%s", kCongratulation);
    UPDTWriteLog(kCongratulation);
  }

  UPDTMovePackageArchive(kFn);
  if (!restored) {
    // The backup is then the only copy of the old partitions.
    UPDTSysLog("%s(%d): roll-back failed, the backup [%s/%s] is kept", kFn, __LINE__, gszUpdateDir,
               kBackupDirName);
    return result;
  }
  UPDTRemoveBackup();
  return result;
}
