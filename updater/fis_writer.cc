// The flash work on a FIS board after the backup (backup.cc): each marked
// partition placed, erased, written and read back (three tries) and entered
// in the FIS directory, and every written partition read back once more at
// the end; and, when the update fails, every marked partition and its entry
// restored from the backup, each restored partition compared with its copy.
#include "fis_writer.h"

#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backup.h"
#include "base/fd.h"
#include "base/open_regular.h"
#include "fis_directory.h"
#include "fis_name.h"
#include "fixed_paths.h"
#include "flash_copy.h"
#include "package_images.h"
#include "partition_tables.h"
#include "patch_plan.h"
#include "report.h"
#include "shell.h"

namespace {

constexpr char kUnit[] = "updater";
constexpr int kTries = 3;
constexpr int kWriteChunk = 16384;
constexpr int kVerifyChunk = 8192;

// Where a marked partition's bytes come from, held open from the check before
// the flash is touched to the last comparison: its image in the package, or,
// for a partition that only the rebalancing moved, its backup copy cut to its
// data length (the copy holds the whole old partition).
struct Source {
  std::string path;
  valt::UniqueFd fd;
  uint64_t length = 0;
  bool from_backup = false;

  // An image must hold exactly its checked length; a backup copy gives its
  // first bytes.
  HeldSource Held() const { return {path.c_str(), fd.get(), length, !from_backup}; }
};

// Chooses every marked row's source before the flash is touched: the image
// its check holds open (an image that is there but no file of the package
// has failed that check), else the backup copy, opened here without
// following a link; -1 when a moved partition has neither (always so with
// -g). Logs under UPDTDoPatch, the step's name as the system's log lines have
// it.
int ChooseSources(const RunState& state, const FISENTRY* entries, int count,
                  std::vector<HeldImage>* images, std::vector<Source>* sources) {
  sources->clear();
  sources->resize(static_cast<size_t>(state.plan.nRows));
  for (int row = 0; row < state.plan.nRows; ++row) {
    const PATCHINFO& plan = state.plan.rows[row];
    if (!plan.fNeedUpdate) continue;
    Source& source = (*sources)[static_cast<size_t>(row)];
    HeldImage& image = (*images)[static_cast<size_t>(row)];
    if (image.fd) {
      source.path = image.path;
      source.fd = std::move(image.fd);
      source.length = image.length;
      continue;
    }
    const int idx = GetIdxByName(plan.szPartName, entries, count);
    if (idx < 0) {
      UPDTSysLog("%s(%d): get idx of partition %d [%s] fail", "UPDTDoPatch", __LINE__, row,
                 plan.szPartName);
      return -1;
    }
    source.path = UPDTBackupFile(state, FisName(entries[idx]).text);
    source.length = plan.ulDataLen;
    source.from_backup = true;
    if (!state.fGroupUpdate) {
      source.fd = valt::OpenRegular(source.path.c_str(), O_RDONLY | O_NOFOLLOW).fd;
    }
    if (!source.fd) {
      UPDTSysLog("%s(%d): [%s] moves but neither the package nor a backup holds its image",
                 "UPDTDoPatch", __LINE__, plan.szPartName);
      return -1;
    }
  }
  return 0;
}

// The rebalancing sees only the partitions of the board's table: after it,
// no partition to be written may reach into one that the FIS directory lists
// beside them.
// Logs under UPDTDoPatch, the step's name as the system's log lines have it.
bool ClearOfUnlistedPartitions(const PatchPlan& patch, const FISENTRY* entries, int count) {
  for (int i = 0; i < count; ++i) {
    const FisName name(entries[i]);
    bool listed = false;
    for (int row = 0; row < patch.nRows && !listed; ++row)
      listed = SamePartitionName(name.text, patch.rows[row].szPartName);
    if (listed || entries[i].ulSize == 0) continue;
    const uint64_t start = entries[i].ulFlashBase;
    const uint64_t end = start + entries[i].ulSize;
    for (int row = 0; row < patch.nRows; ++row) {
      const PATCHINFO& plan = patch.rows[row];
      if (!plan.fNeedUpdate || plan.ulSize == 0) continue;
      if (plan.ulStart < end && start < uint64_t{plan.ulStart} + plan.ulSize) {
        UPDTSysLog("%s(%d): partition [%s] would overlap partition [%s]", "UPDTDoPatch", __LINE__,
                   plan.szPartName, name.text);
        return false;
      }
    }
  }
  return true;
}

// No partition is written into a window that another row of the plan
// holds: each write would destroy the other's bytes.
bool ClearOfOtherRows(const PatchPlan& patch) {
  for (int row = 0; row < patch.nRows; ++row) {
    const PATCHINFO& plan = patch.rows[row];
    if (!plan.fNeedUpdate || plan.ulSize == 0) continue;
    for (int other = 0; other < patch.nRows; ++other) {
      const PATCHINFO& them = patch.rows[other];
      if (other == row || them.ulSize == 0) continue;
      if (plan.ulStart < uint64_t{them.ulStart} + them.ulSize &&
          them.ulStart < uint64_t{plan.ulStart} + plan.ulSize) {
        UPDTSysLog("%s(%d): partition [%s] would overlap partition [%s]", "UPDTDoPatch", __LINE__,
                   plan.szPartName, them.szPartName);
        return false;
      }
    }
  }
  return true;
}

// Twice the data lengths (as the signed values the progress counts) of the
// marked rows before row `end`: each is written once and read back once.
uint64_t BytesBefore(const PatchPlan& patch, int end) {
  int64_t sum = 0;
  for (int row = 0; row < end; ++row) {
    if (patch.rows[row].fNeedUpdate) sum += static_cast<int32_t>(patch.rows[row].ulDataLen);
  }
  return static_cast<uint64_t>(2 * sum);
}

// Erase, write and read back one partition; true when all three succeed.
// Logs under UPDTDoPatch, the step's name as the system's log lines have it.
bool WriteOnce(const char* device, const PATCHINFO& plan, const Source& source, int attempt,
               WriteProgress* progress) {
  UPDTSysLog("%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...", kUnit, __LINE__, "UPDTDoPatch",
             device, attempt, kTries);
  if (VALTMTDErasePartition(device) < 0) {
    UPDTSysLog("%s: VALTMTDErasePartition() fail", "UPDTDoPatch");
    return false;
  }
  // A moved partition that holds no data needs the erase only.
  if (source.from_backup && plan.ulDataLen == 0) return true;
  UPDTSysLog("%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...", kUnit, __LINE__, "UPDTDoPatch",
             device, attempt, kTries);
  if (UPDTCopyHeldToDevice(source.Held(), device, kWriteChunk, progress) < 0) return false;
  UPDTSysLog("%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...", kUnit, __LINE__,
             "UPDTDoPatch", device, attempt, kTries);
  return UPDTVerifyHeldOnDevice(source.Held(), device, kVerifyChunk, progress) == 0;
}

// The FIS directory entry of a partition: at most 15 characters of its name,
// so that the sixteenth byte stays NUL.
int EnterInFisDirectory(const RunState& state, const char* name, uint32_t base, uint32_t size,
                        uint32_t length) {
  MTDFISINFO info;
  std::memset(&info, 0, sizeof info);
  std::memcpy(info.szName, name, strnlen(name, sizeof info.szName - 1));
  info.ulFlashBase = base;
  info.ulSize = size;
  info.ulDataLength = length;
  return VALTMTDModifyFISEntry(state.szDevMtdPartition, &info);
}

// Gives one partition its old placement and its backup copy's bytes, compared
// after each copy (a copy that differs is written again), and then its old
// directory entry. -1 at the first step that fails.
int RestorePartition(const RunState& state, const char* function, const char* device,
                     const FISENTRY& old) {
  const FisName name(old);
  if (VALTMTDModifyPartitionSize(device, old.ulFlashBase, old.ulSize) < 0) {
    UPDTSysLog("%s: VALTMTDModifyPartitionSize() fail", function);
    return -1;
  }
  const std::string command = "/bin/dd if=\"" + InQuotes(state.szUpdateDir) + "/" + kBackupDirName +
                              "/mtd_" + InQuotes(name.text) + "\" of=\"" + InQuotes(device) +
                              "\" bs=131072";
  const std::string backup = UPDTBackupFile(state, name.text);
  bool restored = false;
  for (int attempt = 0; attempt < kTries && !restored; ++attempt) {
    UPDTSysLog("%s:%d(%s) VALTMTDErasePartition(%s)...", kUnit, __LINE__, function, device);
    if (VALTMTDErasePartition(device) < 0) {
      UPDTSysLog("%s: VALTMTDErasePartition() fail", function);
      return -1;
    }
    UPDTSysLog("%s(%d): command=[%s]", function, __LINE__, command.c_str());
    if (UPDTExecute(command.c_str()) < 0) return -1;
    restored = UPDTCompareWithDevice(function, backup.c_str(), device, kWholeFile) == 0;
  }
  if (!restored) {
    UPDTSysLog("%s:%d(%s) Try to Recover [%s] %d counts failed ...", kUnit, __LINE__, function,
               device, kTries);
    return -1;
  }
  if (EnterInFisDirectory(state, name.text, old.ulFlashBase, old.ulSize, old.ulDataLength) < 0) {
    UPDTSysLog("%s: VALTMTDModifyFISEntry() fail", function);
    return -1;
  }
  return 0;
}

// Logs under UPDTRollBack, the step's name as the system's log lines have it.
int RestoreMarkedPartitions(const RunState& state, const FISENTRY* entries, int count) {
  if (UPDTUnlockAllPartition(state.plan) < 0) {
    UPDTSysLog("%s: UPDTUnlockAllPartition() fail", "UPDTRollBack");
    return -1;
  }
  for (int row = 0; row < state.plan.nRows; ++row) {
    const PATCHINFO& plan = state.plan.rows[row];
    if (!plan.fNeedUpdate) {
      UPDTSysLog("%s: skip recoverying [%s]", "UPDTRollBack", plan.szPartName);
      continue;
    }
    const int idx = GetIdxByName(plan.szPartName, entries, count);
    if (idx < 0) {
      UPDTSysLog("%s(%d): get idx of partition %d [%s] fail", "UPDTRollBack", __LINE__, row,
                 plan.szPartName);
      return -1;
    }
    const char* device = SzUPDTGetDeviceByName(state.plan, plan.szPartName);
    if (device == nullptr) {
      UPDTSysLog("%s(%d): fail to get device path", "UPDTRollBack", __LINE__);
      return -1;
    }
    if (RestorePartition(state, "UPDTRollBack", device, entries[idx]) < 0) return -1;
  }
  return 0;
}

// Every written partition read back once more after the last write: a later
// write that reached into an earlier partition shows here, before success is
// reported. Only a mismatch that persists over three reads fails.
bool WrittenPartitionsHoldTheirImages(const PatchPlan& patch, const std::vector<Source>& sources) {
  DeviceComparer comparer;
  for (int row = 0; row < patch.nRows; ++row) {
    const PATCHINFO& plan = patch.rows[row];
    if (!plan.fNeedUpdate || (sources[row].from_backup && plan.ulDataLen == 0)) continue;
    // The directory's own partition changes with every entry written.
    if (SamePartitionName(plan.szPartName, "FIS Directory")) continue;
    const char* device = SzUPDTGetDeviceByName(patch, plan.szPartName);
    if (device == nullptr) return false;
    UPDTSysLog("%s:%d(%s) Verify MTD Partition(%s) once more...", kUnit, __LINE__, "UPDTDoPatch",
               device);
    // A mismatch is read again, as every verification is: a passing read
    // fault is no reason to fail a correctly written update.
    bool equal = false;
    for (int attempt = 0; attempt < kTries && !equal; ++attempt) {
      equal = comparer.Compare("UPDTDoPatch", sources[row].Held(), device) == 0;
    }
    if (!equal) return false;
  }
  return true;
}

}  // namespace

int UPDTDoPatch(RunState& state, const FISENTRY* pEntries, int nEntries) {
  if (pEntries == nullptr || nEntries < 1) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  PatchPlan& patch = state.plan;
  if (UPDTNeedResize(patch.rows, patch.nRows)) {
    UPDTSysLog("%s(%d): NEED RESIZE THE PARTITION", __func__, __LINE__);
    if (ErrUPDTAdjustPartitionSize(patch.rows, patch.nRows, patch.eraseBlockSize) < 0 ||
        !ClearOfUnlistedPartitions(patch, pEntries, nEntries)) {
      UPDTSysLog("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
  }
  if (!ClearOfOtherRows(patch) || !ClearOfUnlistedPartitions(patch, pEntries, nEntries)) {
    return -1;
  }
  std::vector<HeldImage> images;
  std::vector<Source> sources;
  if (UPDTHoldPlannedImages(state, __func__, &images) < 0 ||
      UPDTCheckHeldFisImage(state, pEntries, nEntries, images) < 0 ||
      ChooseSources(state, pEntries, nEntries, &images, &sources) < 0) {
    return -1;
  }
  if (UPDTUnlockAllPartition(patch) < 0) {
    UPDTSysLog("%s: UPDTUnlockAllPartition() fail", __func__);
    return -1;
  }
  WriteProgress progress(BytesBefore(patch, patch.nRows));

  for (int row = 0; row < patch.nRows; ++row) {
    const PATCHINFO& plan = patch.rows[row];
    if (!plan.fNeedUpdate) {
      UPDTSysLog("%s: skip updating [%s]", __func__, plan.szPartName);
      continue;
    }
    const char* device = SzUPDTGetDeviceByName(patch, plan.szPartName);
    if (device == nullptr) {
      UPDTSysLog("%s(%d): fail to get device path", __func__, __LINE__);
      return -1;
    }
    if (VALTMTDModifyPartitionSize(device, plan.ulStart, plan.ulSize) < 0) {
      UPDTSysLog("%s: VALTMTDModifyPartitionSize() fail", __func__);
      return -1;
    }
    bool written = false;
    for (int attempt = 0; attempt < kTries && !written; ++attempt) {
      progress.SetDone(BytesBefore(patch, row));
      written = WriteOnce(device, plan, sources[row], attempt, &progress);
    }
    if (!written) {
      UPDTSysLog("%s:%d(%s) Try to Update [%s] %d counts failed ...", kUnit, __LINE__, __func__,
                 device, kTries);
      return -1;
    }
    if (EnterInFisDirectory(state, plan.szPartName, plan.ulStart, plan.ulSize, plan.ulDataLen) <
        0) {
      UPDTSysLog("%s: VALTMTDModifyFISEntry() fail", __func__);
      return -1;
    }
    UPDTSysLog("%s: Finish updating [%s]", __func__, plan.szPartName);
  }
  return WrittenPartitionsHoldTheirImages(patch, sources) ? 0 : -1;
}

int UPDTRollBack(const RunState& state, const FISENTRY* pEntries, int nEntries) {
  if (pEntries == nullptr || nEntries < 1) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  return RestoreMarkedPartitions(state, pEntries, nEntries);
}

int UPDTRestoreFromBackup(const RunState& state, const FISENTRY* pOld, int nOld,
                          const FISENTRY* pEntries, int nEntries) {
  if (pOld == nullptr || nOld < 1 || pEntries == nullptr || nEntries < 1) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  bool unlocked = false;
  for (int row = 0; row < state.plan.nRows; ++row) {
    const char* name = state.plan.rows[row].szPartName;
    const int old_idx = GetIdxByName(name, pOld, nOld);
    const int idx = GetIdxByName(name, pEntries, nEntries);
    if (old_idx < 0 || idx < 0) {
      UPDTSysLog("%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, row, name);
      return -1;
    }
    const char* device = SzUPDTGetDeviceByName(state.plan, name);
    if (device == nullptr) {
      UPDTSysLog("%s(%d): fail to get device path", __func__, __LINE__);
      return -1;
    }
    const FISENTRY& old = pOld[old_idx];
    const FISENTRY& now = pEntries[idx];
    // A partition where the interrupted run left it, with its old bytes,
    // is not touched.
    if (old.ulFlashBase == now.ulFlashBase && old.ulSize == now.ulSize &&
        old.ulDataLength == now.ulDataLength &&
        UPDTCompareWithDevice(__func__, UPDTBackupFile(state, FisName(old).text).c_str(), device,
                              kWholeFile) == 0) {
      continue;
    }
    if (!unlocked && UPDTUnlockAllPartition(state.plan) < 0) {
      UPDTSysLog("%s: UPDTUnlockAllPartition() fail", __func__);
      return -1;
    }
    unlocked = true;
    if (RestorePartition(state, __func__, device, old) < 0) return -1;
  }
  return 0;
}
