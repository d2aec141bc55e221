// Writing the plan into the M-Systems flash with dd: only the rows the plan
// marks, or, when a row does not fit, every row after the flash has been
// formatted with the rebalanced table (from the package when it carries the
// image, else from the backup).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "backup.h"
#include "fis_name.h"
#include "msys.h"
#include "package_images.h"
#include "patch_plan.h"
#include "report.h"
#include "shell.h"

namespace {

bool InPackage(const RunState& state, const PATCHINFO& row) {
  struct stat st;
  return ::stat((std::string(state.szUpdateDir) + "/" + row.szFileName).c_str(), &st) == 0;
}

// Where a row's bytes come from, chosen before the flash is formatted.
struct Source {
  std::string command_path;  // as it goes into the command
  int64_t units = -1;        // -1: the whole file, or up to data_length
  int64_t data_length = -1;  // of a backup copy: what the old partition held
};

// Every row's source after a re-partitioning: its image, or its backup copy,
// of which a partition that shrank takes only its data, in whole units (the
// copy holds the whole old partition, which no longer fits), and any other
// its data up to its recorded length: the driver records what is written, and
// a whole copy would leave the partition full. -1 when a row has neither;
// logs under UPDTMSysDoPatch.
int ChooseSources(const RunState& state, const FISENTRY* entries, std::vector<Source>* sources) {
  sources->assign(state.plan.nRows, Source{});
  for (int row = 0; row < state.plan.nRows; ++row) {
    const PATCHINFO& plan = state.plan.rows[row];
    Source& source = (*sources)[row];
    if (InPackage(state, plan)) {
      source.command_path = InQuotes(state.szUpdateDir) + "/" + InQuotes(plan.szFileName);
      continue;
    }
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

}  // namespace

int UPDTMSysDoPatch(RunState& state, const FISENTRY* pEntries, int nEntries, int* pfRepartitioned) {
  PatchPlan& patch = state.plan;
  if (pEntries == nullptr || nEntries < 1 || nEntries < patch.nRows || pfRepartitioned == nullptr) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  if (UPDTCheckPlannedImages(state, __func__) < 0) return -1;
  std::vector<Source> sources;  // only after a re-partitioning
  bool repartitioned = false;
  if (UPDTNeedResize(patch.rows, patch.nRows)) {
    UPDTSysLog("%s(%d): NEED RE-PARTITION!!", __func__, __LINE__);
    if (state.fGroupUpdate) {
      for (int row = 0; row < patch.nRows; ++row) {
        if (!InPackage(state, patch.rows[row])) {
          UPDTSysLog("%s(%d): failed to update. [%s] does not exist", __func__, __LINE__,
                     patch.rows[row].szFileName);
          return -1;
        }
      }
    }
    if (ErrUPDTAdjustPartitionSize(patch.rows, patch.nRows, patch.eraseBlockSize) < 0 ||
        ChooseSources(state, pEntries, &sources) < 0) {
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
    std::string command;
    if (!repartitioned) {
      command =
          MSysWriteCommand(InQuotes(state.szUpdateDir) + "/" + InQuotes(plan.szFileName), row);
    } else if (sources[row].data_length >= 0) {
      command = MSysRestoreCommand(sources[row].command_path, row,
                                   static_cast<uint32_t>(sources[row].data_length));
    } else {
      command = MSysWriteCommand(sources[row].command_path, row, sources[row].units);
    }
    UPDTSysLog("szCmd=[%s]", command.c_str());
    if (UPDTExecute(command.c_str()) < 0) return -1;
    UPDTSetProgress('P', 65 + 5 * row);
    UPDTSysLog("%s: Finish updating [%s]", __func__, plan.szPartName);
  }
  return 0;
}
