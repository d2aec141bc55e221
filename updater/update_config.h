// The configuration migration: once the new firmware is in the flash, the
// configuration that survives the update is brought into the form the new
// firmware expects.
#ifndef VALT_UPDATER_UPDATE_CONFIG_H_
#define VALT_UPDATER_UPDATE_CONFIG_H_

#include "migration_plan.h"

// The steps that the plan's flags choose, and the ones every update runs;
// the saved configuration goes to szVolume. 0, or -1 when a step that counts
// failed.
int UPDTUpdateConfig(const MigrationPlan& plan, const char* szVolume);
// A user account of that name above the system's ids gets a copy under the
// first free numbered name: 0, or -1 when the copy failed.
int UPDTCopyConflictUser(const char* szName);

#endif  // VALT_UPDATER_UPDATE_CONFIG_H_
