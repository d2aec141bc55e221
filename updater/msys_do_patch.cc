// Writing the plan into the M-Systems flash: only the rows the plan marks,
// or, when a row does not fit, every row after the flash has been formatted
// with the rebalanced table (from the package when it carries the image, else
// from the backup with dd). An image is written from the descriptor its check
// opened and read back.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "backup.h"
#include "fis_name.h"
#include "flash_copy.h"
#include "msys.h"
#include "package_images.h"
#include "patch_plan.h"
#include "report.h"
#include "shell.h"

namespace {

constexpr int kTries = 3;

// Where a row's bytes come from when the package lacks its image after a
// re-partitioning, chosen before the flash is formatted.
struct Source {
  std::string command_path;  // as it goes into the command
  int64_t units = -1;        // -1: the whole file, or up to data_length
  int64_t data_length = -1;  // of a backup copy: what the old partition held
};

// Every row's backup source after a re-partitioning, for the rows whose
// image the package lacks: its backup copy, of which a partition that shrank
// takes only its data, in whole units (the copy holds the whole old
// partition, which no longer fits), and any other its data up to its
// recorded length: the driver records what is written, and a whole copy
// would leave the partition full. -1 when a row has neither; logs under
// UPDTMSysDoPatch.
int ChooseSources(const RunState& state, const FISENTRY* entries,
                  const std::vector<HeldImage>& images, std::vector<Source>* sources) {
  sources->assign(state.plan.nRows, Source{});
  for (int row = 0; row < state.plan.nRows; ++row) {
    const PATCHINFO& plan = state.plan.rows[row];
    Source& source = (*sources)[row];
    if (images[static_cast<size_t>(row)].fd) continue;
    const std::string copy = UPDTBackupFile(state, FisName(entries[row]).text);
    struct stat st;
    if (::lstat(copy.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      UPDTSysLog("%s(%d): neither the package nor the backup holds [%s]", "UPDTMSysDoPatch",
                 __LINE__, plan.szPartName);
      return -1;
    }
    source.command_path = MSysBackupSource(state, entries[row]);
    if (static_cast<uint64_t>(st.st_size) > plan.ulSize) {
      source.units = MSysUnitsFor(plan.ulDataLen);
    } else {
      source.data_length = entries[row].ulDataLength;
    }
  }
  return 0;
}

// Writes the image into partition `index` from the descriptor its check
// opened, never by its name, in the unit-sized writes of the dd command the
// log names for it (so the driver records the same data length), and reads
// the partition back: a mismatch is read again, up to three times, so that a
// passing read fault fails nothing. False, logged, when the copy fails or the
// partition does not hold the image.
bool WriteImage(const HeldImage& image, int index) {
  const std::string device = MSysDevice(index);
  if (UPDTCopyHeldToDevice(image.Source(), device.c_str(), static_cast<int>(kMSysUnitSize),
                           nullptr) < 0) {
    return false;
  }
  DeviceComparer comparer;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (comparer.Compare("UPDTMSysDoPatch", image.Source(), device.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

int UPDTMSysDoPatch(RunState& state, const FISENTRY* pEntries, int nEntries, int* pfRepartitioned) {
  PatchPlan& patch = state.plan;
  if (pEntries == nullptr || nEntries < 1 || nEntries < patch.nRows || pfRepartitioned == nullptr) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  std::vector<HeldImage> images;
  if (UPDTHoldPlannedImages(state, __func__, &images) < 0) return -1;
  std::vector<Source> sources;  // only after a re-partitioning
  bool repartitioned = false;
  if (UPDTNeedResize(patch.rows, patch.nRows)) {
    UPDTSysLog("%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
    if (state.fGroupUpdate) {
      for (int row = 0; row < patch.nRows; ++row) {
        if (!images[static_cast<size_t>(row)].fd) {
          UPDTSysLog("%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                     patch.rows[row].szFileName);
          return -1;
        }
      }
    }
    if (ErrUPDTAdjustPartitionSize(patch.rows, patch.nRows, patch.eraseBlockSize) < 0 ||
        ChooseSources(state, pEntries, images, &sources) < 0) {
      UPDTSysLog("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
    uint32_t units[kMSysPartitions] = {};
    for (int row = 0; row < patch.nRows; ++row) units[row] = MSysUnitsFor(patch.rows[row].ulSize);
    if (MSysFormatRecorded(state, units) < 0) {
      UPDTSysLog("%s(%d): fail to resize", __func__, __LINE__);
      return -1;
    }
    *pfRepartitioned = 1;
    repartitioned = true;
  }

  for (int row = 0; row < patch.nRows; ++row) {
    const PATCHINFO& plan = patch.rows[row];
    if (!repartitioned && !plan.fNeedUpdate) {
      UPDTSysLog("%s: skip updating [%s]", __func__, plan.szPartName);
      continue;
    }
    const HeldImage& image = images[static_cast<size_t>(row)];
    if (image.fd) {
      const std::string command =
          MSysWriteCommand(InQuotes(state.szUpdateDir) + "/" + InQuotes(plan.szFileName), row);
      UPDTSysLog("szCmd=[%s]", command.c_str());
      if (!WriteImage(image, row)) return -1;
    } else if (!repartitioned) {
      // Marked for its image, which was gone when the flash was to be touched.
      UPDTSysLog("%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                 plan.szFileName);
      return -1;
    } else {
      const std::string command =
          sources[row].data_length >= 0
              ? MSysRestoreCommand(sources[row].command_path, row,
                                   static_cast<uint32_t>(sources[row].data_length))
              : MSysWriteCommand(sources[row].command_path, row, sources[row].units);
      UPDTSysLog("szCmd=[%s]", command.c_str());
      if (UPDTExecute(command.c_str()) < 0) return -1;
    }
    UPDTSetProgress('P', 65 + 5 * row);
    UPDTSysLog("%s: Finish updating [%s]", __func__, plan.szPartName);
  }
  return 0;
}
