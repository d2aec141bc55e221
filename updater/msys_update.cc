// The M-Systems road as a whole, from reading the partition table to the
// removal of the backup: the driver hands it the run on an M-Systems boot
// flash and takes its result code.
#include <cstring>
#include <vector>

#include "backup.h"
#include "fis_name.h"
#include "fixed_paths.h"
#include "msys.h"
#include "package_archive.h"
#include "package_images.h"
#include "report.h"
#include "result_codes.h"
#include "update_config.h"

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
bool RollBack(const RunState& state, const FISENTRY* entries, int repartitioned) {
  if (state.fGroupUpdate) return true;
  const bool restored = UPDTMSysRollBack(state, entries, kMSysPartitions, repartitioned) >= 0;
  if (!restored) UPDTSysLog("%s: UPDTRollBack() fail", kFn);
  UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
  return restored;
}

// A complete backup of an update that was cut short: the flash gets the old
// firmware again and the run goes on from the table the backup was made
// from (the driver's data lengths after a restore are no longer the
// images'). 0, or -1 with the backup kept.
int RestoreInterruptedUpdate(const RunState& state, FISENTRY* entries) {
  std::vector<FISENTRY> old;
  if (UPDTMSysFindCompleteBackup(state, &old) != 1) return 0;
  UPDTSysLog(
      "%s(%d): the backup [%s/%s] of an interrupted update is complete, the flash is "
      "restored from it",
      kFn, __LINE__, state.szUpdateDir, kBackupDirName);
  if (UPDTMSysRestoreFromBackup(state, old.data(), entries, kMSysPartitions) < 0) {
    UPDTSysLog("%s(%d): restore failed, the backup [%s/%s] is kept", kFn, __LINE__,
               state.szUpdateDir, kBackupDirName);
    return -1;
  }
  std::memcpy(entries, old.data(), sizeof(FISENTRY) * kMSysPartitions);
  return 0;
}

}  // namespace

int UPDTMSysUpdate(RunState& state, char* pchPhase) {
  char ignored = 'A';
  if (pchPhase == nullptr) pchPhase = &ignored;
  *pchPhase = 'P';
  UPDTSetProgress('P', 0);

  FISENTRY entries[kMSysPartitions];
  std::memset(entries, 0, sizeof entries);
  const int count = UPDTMSysGetPartitionInfo(state.plan, entries);
  if (count < 0) return kErrReadPartitions;
  LogRecords(entries, count);
  UPDTSetProgress('P', 10);

  if (!state.fGroupUpdate && RestoreInterruptedUpdate(state, entries) < 0) return kErrWrite;
  if (UPDTCheckPackageImages(state, kFn) < 0) return kErrWrite;
  // Never an update over a flash without partitions: it would report
  // success over a device that cannot boot.
  if (MSysRepairUnpartitioned(state, entries) < 0) return kErrReadPartitions;
  if (UPDTMSysInitPatchInfo(state, entries, kMSysPartitions) < 0) {
    UPDTSysLog("%s(%d): fail to initialize patch info ", kFn, __LINE__);
    return kErrPatchPlan;
  }
  UPDTSetProgress('P', 20);
  if (!state.fGroupUpdate && MSysBackupOldPartition(state, entries) < 0) {
    UPDTSysLog("%s(%d): fail to backup old patch info ", kFn, __LINE__);
    return kErrBackup;
  }
  UPDTSetProgress('P', 60);

  int result = 0;
  int repartitioned = 0;
  bool restored = true;
  if (UPDTMSysDoPatch(state, entries, kMSysPartitions, &repartitioned) < 0) {
    UPDTSysLog("%s(%d): fail to patch new binaries!!", kFn, __LINE__);
    result = kErrWrite;
    restored = RollBack(state, entries, repartitioned);
  } else {
    UPDTSysLog("%s(%d): Turn on the reinstall library flag...!!", kFn, __LINE__);
    UPDTSetProgress('P', 100);
    *pchPhase = 'C';
    UPDTSetProgress('C', 0);
    if (!state.fGroupUpdate && UPDTUpdateConfig(state.migrations, state.szVolume) < 0) {
      result = kErrConfig;
      restored = RollBack(state, entries, repartitioned);
    }
  }
  if (result == 0) {
    UPDTSetProgress('C', 100);
    *pchPhase = 'R';
    UPDTSetProgress('R', 0);
    UPDTSysLog("%s", kCongratulation);
    UPDTWriteLog(kCongratulation);
  }

  UPDTMovePackageArchive(state, kFn);
  if (!restored) {
    // The backup is then the only copy of the old partitions.
    UPDTSysLog("%s(%d): roll-back failed, the backup [%s/%s] is kept", kFn, __LINE__,
               state.szUpdateDir, kBackupDirName);
    return result;
  }
  UPDTRemoveBackup(state);
  return result;
}
