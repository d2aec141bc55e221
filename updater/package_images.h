// The package's images: each one the updater writes must be a regular file
// inside the package directory (no link followed, no device, FIFO or
// directory), not empty, and still of the size the plan took when the flash
// is about to be touched. A package that fails is refused before any
// partition is unlocked, whatever the road.
#ifndef VALT_UPDATER_PACKAGE_IMAGES_H_
#define VALT_UPDATER_PACKAGE_IMAGES_H_

#include "run_state.h"

// Before the plan: every image of the board's table that the package
// directory holds under its name is a regular file that is not empty. 0, or
// -1 with the first image that is not logged under szFunction.
int UPDTCheckPackageImages(const RunState& state, const char* szFunction);
// Before the flash is touched: the same for every row the plan marks whose
// image the package holds, each also of the plan's data length.
int UPDTCheckPlannedImages(const RunState& state, const char* szFunction);

#endif  // VALT_UPDATER_PACKAGE_IMAGES_H_
