// Steps of the update that are not built yet. Each one says so in the system
// log and fails: a step that did not run must never look like one that
// succeeded.
#include "updater.h"

namespace {

void LogNotBuilt(const char* szStep, int line) {
  UPDTSysLog("%s(%d): not built yet", szStep, line);
}

}  // namespace

// Nothing of the flash is read or touched: the road ends as if its partition
// table could not be read.
int UPDTMSysUpdate(char* /*pchPhase*/) {
  LogNotBuilt("UPDTMSysUpdate", __LINE__);
  return kErrReadPartitions;
}
