// The patch plan: for every partition of the board, whether the package
// replaces it, how many erase blocks its image needs and where it will lie;
// and the rebalancing that moves erase blocks to partitions whose new image
// does not fit.
#ifndef VALT_UPDATER_PATCH_PLAN_H_
#define VALT_UPDATER_PATCH_PLAN_H_

#include <valt/mtd.h>  // FISENTRY

#include <cstdint>

#include "partition_tables.h"
#include "run_state.h"

// Builds the plan of the FIS road in state.plan from the directory as read
// and the package: 0, or -1 with the fault logged.
int UPDTInitPatchInfo(RunState& state, const FISENTRY* pEntries, int nEntries);
// One row of the plan from its partition's entry and the package in
// szUpdateDir, in erase blocks of eraseBlockSize bytes (not 0): the image's
// size when the package holds it (need update 1), else the entry's data
// length (the missing file logged under szFunction); start and size from the
// entry, the balance, resize 0. Logs the row as "PATCHINFO: <szLabel>[name]
// ..." and returns the blocks it needs.
uint64_t UPDTPlanRow(PATCHINFO* pRow, const FISENTRY& entry, uint32_t eraseBlockSize,
                     const char* szUpdateDir, const char* szFunction, const char* szLabel);
int UPDTNeedResize(const PATCHINFO* pInfo, int nRows);
// Rebalances the rows in erase blocks of eraseBlockSize bytes: 0, or -1 with
// the rows as they were.
int ErrUPDTAdjustPartitionSize(PATCHINFO* pInfo, int nRows, uint32_t eraseBlockSize);

#endif  // VALT_UPDATER_PATCH_PLAN_H_
