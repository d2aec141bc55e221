// The patch plan on the M-Systems road: the FIS road's rows, each from the
// record of its position, counted in units of the whole flash.
#include "msys.h"
#include "patch_plan.h"
#include "report.h"

int UPDTMSysInitPatchInfo(RunState& state, const FISENTRY* pEntries, int nEntries) {
  PatchPlan& plan = state.plan;
  if (pEntries == nullptr || nEntries < 1 || nEntries < plan.nRows) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  plan.eraseBlockSize = kMSysUnitSize;
  UPDTSysLog("Available flash units = %d blocks, eraseblock = %d bytes",
             static_cast<int>(kMSysUnits), static_cast<int>(kMSysUnitSize));
  uint64_t total_blocks = 0;
  for (int row = 0; row < plan.nRows; ++row) {
    total_blocks += UPDTPlanRow(&plan.rows[row], pEntries[row], plan.eraseBlockSize,
                                state.szUpdateDir, __func__, "partition");
  }
  if (total_blocks > kMSysUnits) {
    UPDTSysLog("%s(%d): the binary size exceeds flash size limit(total = %d blocks)", __func__,
               __LINE__, static_cast<int>(total_blocks));
    return -1;
  }
  return 0;
}
