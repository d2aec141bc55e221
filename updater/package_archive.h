// The package archive, moved to the volume after an update.
#ifndef VALT_UPDATER_PACKAGE_ARCHIVE_H_
#define VALT_UPDATER_PACKAGE_ARCHIVE_H_

#include "run_state.h"

// Moves "hda1.tgz" from the package directory to the volume as
// "ValtUpgrade.tar.gz" when it is there; a failure is only logged, under
// szFunction.
void UPDTMovePackageArchive(const RunState& state, const char* szFunction);

#endif  // VALT_UPDATER_PACKAGE_ARCHIVE_H_
