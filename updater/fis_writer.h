// Writing, verification and roll-back on the FIS flash, after the backup.
#ifndef VALT_UPDATER_FIS_WRITER_H_
#define VALT_UPDATER_FIS_WRITER_H_

#include <valt/mtd.h>  // FISENTRY

#include "run_state.h"

// Rebalances the plan when a row does not fit, then erases, writes and reads
// back every marked partition and enters it in the directory: 0 or -1.
int UPDTDoPatch(RunState& state, const FISENTRY* pEntries, int nEntries);
// Restores every marked partition and its entry from the backup: 0 or -1.
int UPDTRollBack(const RunState& state, const FISENTRY* pEntries, int nEntries);
// Gives every partition of the board's table that differs from the complete
// backup (placement, directory entry or bytes) its old state again, from the
// backup's copy of the directory (pOld) and of the partition. 0, or -1 at the
// first partition that cannot be restored.
int UPDTRestoreFromBackup(const RunState& state, const FISENTRY* pOld, int nOld,
                          const FISENTRY* pEntries, int nEntries);

#endif  // VALT_UPDATER_FIS_WRITER_H_
