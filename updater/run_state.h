// The state of one updater run. main fixes the volume, the package directory,
// -g and the board before any other step runs; the package analysis fills the
// migration plan; the patch plan is built in the board's working tables. main
// holds the one instance and hands it to every step that needs it; a test
// builds the state its steps need.
#ifndef VALT_UPDATER_RUN_STATE_H_
#define VALT_UPDATER_RUN_STATE_H_

#include "migration_plan.h"
#include "partition_tables.h"

struct RunState {
  char szVolume[32] = "/volume1";   // at most 31 characters
  char szUpdateDir[256] = "";       // package directory, absolute after the chdir
  int fGroupUpdate = 0;             // -g
  int fJunior = 0;                  // junior board
  char szDevMtdPartition[16] = "";  // device of the FIS directory partition
  PatchPlan plan;
  MigrationPlan migrations;
};

#endif  // VALT_UPDATER_RUN_STATE_H_
