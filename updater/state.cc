// The updater's process-wide state; main fixes it before any step runs.
#include "updater.h"

namespace {

// Names of the result codes, by code.
constexpr const char* kResultNames[] = {
    "upgrade_success",      "error_dirop",          "error_dirop",          "error_dirop",
    "error_bootmediaop",    "error_bootmediaop",    "error_read_ver",       "error_read_patch_ver",
    "error_read_mod",       "error_read_patch_mod", "error_version",        "error_model",
    "error_company",        "error_patch",          "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_update_unknown",
    "error_update_unknown", "error_update_unknown", "error_update_unknown", "error_memory",
    "error_reboot",
};
// Ties the table to the codes: there is one name for each code from 0 to kErrReboot, so a code
// added without a name stops the build.
static_assert(sizeof kResultNames / sizeof kResultNames[0] == kErrReboot + 1);

}  // namespace

const char* SzUPDTResultName(int iResult) {
  // A code outside 0 to kErrReboot gets nullptr rather than a read past the end of the table.
  if (iResult < 0 || iResult > kErrReboot) return nullptr;
  return kResultNames[iResult];
}

char gszVolume[32] = "/volume1";
char gszUpdateDir[256] = "";
int gfGroupUpdate = 0;
int gfJunior = 0;
char gszDevMtdPartition[16] = "";

// Both tables hold kMaxRows + 1 zeroed rows.
PATCHINFO gPatchInfo[kMaxRows + 1] = {};
UPDTDEVICEMAP gDeviceMap[kMaxRows + 1] = {};
int gnPatchInfo = 0;

// Among these globals, this is the only one that starts at 1. The erase-block size stays 0 until
// something sets it.
int gfAllocMtdBuffer = 1;
uint32_t gEraseBlockSize = 0;

// Migration flags, all zero at start; a nonzero flag selects its step.
int gfRemoveRcAtalk = 0;
int gfRemovePapdConf = 0;
int gfFixFtpAccounts = 0;
int gfRemoveProfile = 0;
int gfRemoveJumboFrameScript = 0;
int gfSaveConfigs = 0;
int gfRecoverFISDirTable = 0;
int gfConvertMTUValue = 0;
int gfUpdateFTPPortRange = 0;
int gPhotoDBUpdate = 0;
int gfDropMediaserverDB = 0;
int gfUpdateRsyncdConf = 0;
int gfDumpPgsqlDB = 0;
int gfMoveMTUValue = 0;
int gfUpdateRsyncdSecrets = 0;
int gfUpdateSmmspGroup = 0;
