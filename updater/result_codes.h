// The result codes of a run: the updater's exit status. The package analysis
// and the M-Systems road return them themselves; main maps the other steps'
// failures to them.
#ifndef VALT_UPDATER_RESULT_CODES_H_
#define VALT_UPDATER_RESULT_CODES_H_

enum UpdateResult {
  kUpdateSuccess = 0,
  kErrOpenStartDir = 1,
  kErrReturnToStartDir = 2,
  kErrChdirPackage = 3,
  kErrReadVersion = 6,
  kErrReadPatchVersion = 7,
  kErrReadModel = 8,
  kErrReadPatchModel = 9,
  kErrVersion = 10,
  kErrCompany = 12,
  kErrPatch = 13,
  kErrUpdateRunning = 14,  // another updater is running
  kErrBackup = 15,
  kErrNoMemory = 16,
  kErrConfig = 17,
  kErrReadPartitions = 18,
  kErrPatchPlan = 19,
  kErrWrite = 20,
  kErrFtpPortRange = 21,
  kErrDefaultFs = 22,
  kErrMtdBuffer = 23,
  kErrReboot = 24,
};

// The name of a result code ("upgrade_success", "error_dirop", ...); null
// outside 0 to 24.
const char* SzUPDTResultName(int iResult);

#endif  // VALT_UPDATER_RESULT_CODES_H_
