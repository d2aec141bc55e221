// The one-time migrations that the package analysis chooses, each on the
// device's fixed paths; main runs them in its fixed order. Their pieces that
// take their inputs as arguments are in migrations.h.
#ifndef VALT_UPDATER_ONE_TIME_MIGRATIONS_H_
#define VALT_UPDATER_ONE_TIME_MIGRATIONS_H_

#include "migration_plan.h"

// Writes the FIS directory of the M2G+ junior board at build 284 afresh into
// szFisDevice: 0 or -1.
int RecoverFISDirTable_M2GPlus_V284(const char* szFisDevice);
// 0, or -1 when a port could not be read or the narrowed range not stored.
int UpdateFTPPassivePortRange(void);
void UpdateRsyncdConf(void);
void CheckAndUpdateRsyncdSecrets(void);
void CheckAndUpdateSmmspGroup(void);
// The media database's commands that the plan calls for, with the volume
// szVolume; none of their results counts.
void UPDTUpdateMediaDatabase(const MigrationPlan& plan, const char* szVolume);

#endif  // VALT_UPDATER_ONE_TIME_MIGRATIONS_H_
