// The FIS directory's soundness, checked before the flash is touched: every
// window inside the flash (from the kernel's base to the end of the
// directory's partition), none overlapping another.
#ifndef VALT_UPDATER_FIS_DIRECTORY_H_
#define VALT_UPDATER_FIS_DIRECTORY_H_

#include <valt/mtd.h>  // FISENTRY

#include <vector>

#include "package_images.h"
#include "run_state.h"

// The directory as read. Overlapping windows that an interrupted group update
// left behind when it had grown one partition into the next are completed in
// pEntries as that update planned them (the upper partition starts where the
// lower ends) when this is a group update whose package holds the upper
// partition's image; otherwise, as for any other fault, -1 with the fault
// logged. 0 when the directory is sound (or lacks what the plan needs, which
// the plan then refuses).
int UPDTCheckFisDirectory(const RunState& state, FISENTRY* pEntries, int nEntries);
// The package's "FIS Directory" image, checked once the plan in state is
// built: whole entries up to the end mark, each named, sound against the
// flash of the directory as read (pEntries), and describing the flash as the
// update leaves it: every partition of the plan listed with the window the
// write step gives it (after any rebalancing) and the data length it writes
// or keeps (the directory's own data length aside, which the run enters
// itself). 0, also when the package carries no directory image; -1 with the
// first fault logged under UPDTInitPatchInfo.
int UPDTCheckFisImage(const RunState& state, const FISENTRY* pEntries, int nEntries);
// The same check on the directory image the write step holds (images, one
// per plan row, from UPDTHoldPlannedImages), so that the image written is the
// image checked, whatever was put at its name since the plan: 0, also when
// the plan writes no directory image; -1 with the fault logged.
int UPDTCheckHeldFisImage(const RunState& state, const FISENTRY* pEntries, int nEntries,
                          const std::vector<HeldImage>& images);

#endif  // VALT_UPDATER_FIS_DIRECTORY_H_
