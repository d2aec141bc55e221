// The FIS directory's soundness, checked before the flash is touched: every
// window inside the flash (from the kernel's base to the end of the
// directory's partition), none overlapping another.
#ifndef VALT_UPDATER_FIS_DIRECTORY_H_
#define VALT_UPDATER_FIS_DIRECTORY_H_

#include <valt/mtd.h>  // FISENTRY

#include "run_state.h"

// The directory as read. Overlapping windows that an interrupted group update
// left behind when it had grown one partition into the next are completed in
// pEntries as that update planned them (the upper partition starts where the
// lower ends) when this is a group update whose package holds the upper
// partition's image; otherwise, as for any other fault, -1 with the fault
// logged. 0 when the directory is sound (or lacks what the plan needs, which
// the plan then refuses).
int UPDTCheckFisDirectory(const RunState& state, FISENTRY* pEntries, int nEntries);
// A package's "FIS Directory" image: whole entries up to the end mark, each
// named, sound against the flash of the directory as read. 0, or -1 with the
// fault logged under UPDTInitPatchInfo.
int UPDTCheckFisImage(const char* szPath, const FISENTRY* pEntries, int nEntries);

#endif  // VALT_UPDATER_FIS_DIRECTORY_H_
