// Steps of the update that are not built yet. Each one says so in the system
// log and fails: a step that did not run must never look like one that
// succeeded.
#include "updater.h"

namespace {

void LogNotBuilt(const char* szStep) {
  UPDTSysLog("%s(%d): %s is not built yet", "updater", __LINE__, szStep);
}

}  // namespace

int RecoverFISDirTable_M2GPlus_V284(void) {
  LogNotBuilt("RecoverFISDirTable_M2GPlus_V284");
  return -1;
}

int UpdateFTPPassivePortRange(void) {
  LogNotBuilt("UpdateFTPPassivePortRange");
  return -1;
}

void UpdateRsyncdConf(void) { LogNotBuilt("UpdateRsyncdConf"); }

void CheckAndUpdateRsyncdSecrets(void) { LogNotBuilt("CheckAndUpdateRsyncdSecrets"); }

void CheckAndUpdateSmmspGroup(void) { LogNotBuilt("CheckAndUpdateSmmspGroup"); }

void UPDTUpdateMediaDatabase(void) { LogNotBuilt("UPDTUpdateMediaDatabase"); }

int UPDTUpdateConfig(void) {
  LogNotBuilt("UPDTUpdateConfig");
  return -1;
}

int UPDTCopyConflictUser(const char* /*szName*/) {
  LogNotBuilt("UPDTCopyConflictUser");
  return -1;
}

// Nothing of the flash is read or touched: the road ends as if its partition
// table could not be read.
int UPDTMSysUpdate(char* /*pchPhase*/) {
  LogNotBuilt("UPDTMSysUpdate");
  return kErrReadPartitions;
}
