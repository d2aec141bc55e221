// The updater's shared state and the functions its source files offer one
// another. main fixes the state before any other step runs; the package
// analysis sets the migration flags; everything else reads them.
//
// Conventions: steps return 0 or a negative number on failure (main maps them
// to result codes); the analysis and the M-Systems road return result codes
// (0 to 24) themselves. Messages go to the system log at LOG_ERR through
// UPDTSysLog, the user's history through UPDTWriteLog, progress through
// UPDTSetProgress, shell commands through UPDTExecute (built with shell.h).
#ifndef VALT_UPDATER_UPDATER_H_
#define VALT_UPDATER_UPDATER_H_

#include <valt/mtd.h>  // FISENTRY, MTDFISINFO

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Fixed paths and names of the device and the package.

inline constexpr char kProgressPath[] = "/tmp/update.progress";
inline constexpr char kMessagePath[] = "/tmp/update.message";
inline constexpr char kUpdateLogPath[] = "/var/log/valtupdate.log";
inline constexpr char kValtInfoPath[] = "/etc/valtinfo.conf";
inline constexpr char kDefaultsValtInfoPath[] = "/etc.defaults/valtinfo.conf";
inline constexpr char kDefaultsVersionPath[] = "/etc.defaults/VERSION";
inline constexpr char kBackupDirName[] = "b@ckup";  // inside the package directory
inline constexpr char kPackageArchiveName[] = "hda1.tgz";
inline constexpr char kVolumeArchiveName[] = "ValtUpgrade.tar.gz";

// Result codes of a run (the exit status).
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

// ---------------------------------------------------------------------------
// Partition tables and the patch plan (built-in tables defined with the plan).

// The plan for one partition. Block counts are in erase blocks of
// gEraseBlockSize bytes.
struct PATCHINFO {
  const char* szPartName;  // name as in the FIS directory
  const char* szFileName;  // image file, relative to the package directory
  uint32_t ulStart;        // flash base
  uint32_t ulDataLen;      // bytes to write
  uint32_t ulSize;         // partition size in bytes
  int iBalance;            // blocks of the partition minus blocks needed
  int iResize;             // blocks gained (+) or given away (-) by the rebalancing
  int fNeedUpdate;         // 1: the partition is to be written
};
// On the device (32-bit pointers) a row is eight 32-bit words.
static_assert(sizeof(void*) != 4 || sizeof(PATCHINFO) == 32);

// One pair of a device map; a map ends with a pair of two null pointers.
struct UPDTDEVICEMAP {
  const char* szPartName;
  const char* szDevice;  // such as "/dev/mtd3"
};

inline constexpr int kFullRows = 8;
inline constexpr int kJuniorRows = 6;
inline constexpr int kMaxRows = 8;

// The boards' built-in tables.
extern const PATCHINFO kUPDTPatchTableFull[kFullRows];
extern const UPDTDEVICEMAP kUPDTDeviceMapFull[kFullRows + 1];
extern const PATCHINFO kUPDTPatchTableJunior[kJuniorRows];
extern const UPDTDEVICEMAP kUPDTDeviceMapJunior[kJuniorRows + 1];

// ---------------------------------------------------------------------------
// Shared state of the run (defined in state.cc).

extern char gszVolume[32];           // at most 31 characters
extern char gszUpdateDir[256];       // package directory, absolute after the chdir
extern int gfGroupUpdate;            // -g
extern int gfJunior;                 // junior board
extern char gszDevMtdPartition[16];  // device of the FIS directory partition

// Working copies of the board's tables; the row after the last used row and
// the pair after the last used pair stay all zero.
extern PATCHINFO gPatchInfo[kMaxRows + 1];
extern UPDTDEVICEMAP gDeviceMap[kMaxRows + 1];
extern int gnPatchInfo;  // rows in use: 8 or 6

extern int gfAllocMtdBuffer;      // 1 at start; the analysis clears it for old firmware
extern uint32_t gEraseBlockSize;  // bytes per erase block of the plan

// Migration flags, set only by the analysis.
extern int gfRemoveRcAtalk;
extern int gfRemovePapdConf;
extern int gfFixFtpAccounts;
extern int gfRemoveProfile;
extern int gfRemoveJumboFrameScript;
extern int gfSaveConfigs;
extern int gfRecoverFISDirTable;
extern int gfConvertMTUValue;
extern int gfUpdateFTPPortRange;
extern int gPhotoDBUpdate;  // bit 0: photo tables altered, bit 1: video tables created
extern int gfDropMediaserverDB;
extern int gfUpdateRsyncdConf;
extern int gfDumpPgsqlDB;
extern int gfMoveMTUValue;
extern int gfUpdateRsyncdSecrets;
extern int gfUpdateSmmspGroup;

// ---------------------------------------------------------------------------
// Reports (report.cc).

// One message to the system log at LOG_ERR.
void UPDTSysLog(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
// One message to the system log at the given priority.
void UPDTSysLogAt(int priority, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
// One time-stamped line of the update log; the text is written as it is.
void UPDTWriteLog(const char* szText);
// Empties the update log when it has grown beyond 10000 bytes.
void UPDTCheckLogSize(void);
// Runs one command through the shell: 0 when it exited normally with status
// 0, else -1. Every text placed into szCmd must come through shell.h.
int UPDTExecute(const char* szCmd);
// The same command run for its exit status: system()'s status, -1 (logged
// as UPDTExecute logs it) when the shell cannot be run or szCmd is null.
int UPDTExecuteStatus(const char* szCmd);
// Writes szText at offset 0 of the file (no truncation) under an exclusive
// flock: 0; -1 no file; -2 no lock; -3 not written.
int UPDTWriteLockedFile(const char* szPath, const char* szText, int fWait);
// One progress record "%c:%d:      ".
int UPDTSetProgress(char chPhase, int iNumber);
// Moves "hda1.tgz" from the package directory to the volume as
// "ValtUpgrade.tar.gz" when it is there; a failure is only logged, under
// szFunction.
void UPDTMovePackageArchive(const char* szFunction);

// ---------------------------------------------------------------------------
// Package analysis (analysis.cc): 0 or a result code.

int ErrUPDTIAnalyze(void);
int ErrUPDTIAnalyze_WholeSystem(void);
int ErrUPDTIAnalyze_SmallPatch(void);

// ---------------------------------------------------------------------------
// One-time migrations: 0 or -1, or no result.

int RecoverFISDirTable_M2GPlus_V284(void);
int UpdateFTPPassivePortRange(void);
void UpdateRsyncdConf(void);
void CheckAndUpdateRsyncdSecrets(void);
void CheckAndUpdateSmmspGroup(void);
void UPDTUpdateMediaDatabase(void);

// ---------------------------------------------------------------------------
// Configuration migration: 0 or -1.

int UPDTUpdateConfig(void);
int UPDTCopyConflictUser(const char* szName);

// ---------------------------------------------------------------------------
// Patch plan.

int UPDTInitPatchInfo(const FISENTRY* pEntries, int nEntries);
// One row of the plan from its partition's entry and the package, in erase
// blocks of gEraseBlockSize (not 0): the image's size when the package holds
// it (need update 1), else the entry's data length (the missing file logged
// under szFunction); start and size from the entry, the balance, resize 0.
// Logs the row as "PATCHINFO: <szLabel>[name] ..." and returns the blocks it
// needs.
uint64_t UPDTPlanRow(PATCHINFO* pRow, const FISENTRY& entry, const char* szFunction,
                     const char* szLabel);
int UPDTNeedResize(const PATCHINFO* pInfo, int nRows);
int UPDTIsReservedPartition(const char* szPartName);
int ErrUPDTAdjustPartitionSize(PATCHINFO* pInfo, int nRows);
int UPDTLockAll(int fMode);
int UPDTUnlockAllPartition(void);
const char* SzUPDTGetDeviceByName(const char* szPartName);
int GetIdxByName(const char* szPartName, const FISENTRY* pEntries, int nEntries);

// ---------------------------------------------------------------------------
// The FIS directory's soundness (fis_directory.cc), checked before the flash
// is touched: every window inside the flash (from the kernel's base to the
// end of the directory's partition), none overlapping another.

// The directory as read. Overlapping windows that an interrupted group update
// left behind when it had grown one partition into the next are completed in
// pEntries as that update planned them (the upper partition starts where the
// lower ends) when this is a group update whose package holds the upper
// partition's image; otherwise, as for any other fault, -1 with the fault
// logged. 0 when the directory is sound (or lacks what the plan needs, which
// the plan then refuses).
int UPDTCheckFisDirectory(FISENTRY* pEntries, int nEntries);
// A package's "FIS Directory" image: whole entries up to the end mark, each
// named, sound against the flash of the directory as read. 0, or -1 with the
// fault logged under UPDTInitPatchInfo.
int UPDTCheckFisImage(const char* szPath, const FISENTRY* pEntries, int nEntries);

// ---------------------------------------------------------------------------
// The backup directory (backup.cc): "b@ckup" in the package directory, one
// copy per FIS entry, each compared with its partition and synced, and then
// the marker kBackupMarkerName, written last. A backup with the marker is the
// old firmware: a run that finds one of this device (an interrupted run's, or
// one whose roll-back failed) keeps it and restores the flash from it; one
// without is removed and made afresh.
//
// The same device: the marker names the device's model identifier and the
// FIS directory's device, which must be this device's; the backup's copy of
// the directory must list the flash's partitions in the same order, with the
// reserved partitions (which no update moves) where the flash has them; and
// every copy must be a regular file as large as its old partition.

inline constexpr char kBackupMarkerName[] = "complete";

// "<package directory>/b@ckup/mtd_<name>".
std::string UPDTBackupFile(const char* szFisName);
// 1 with the old directory (the backup's copy) in *pOld when the package
// directory holds a complete backup of this device, else 0.
int UPDTFindCompleteBackup(const FISENTRY* pEntries, int nEntries, std::vector<FISENTRY>* pOld);
// Removes the marker first, so that a backup cut short while being removed
// is never taken for a complete one.
void UPDTUnmarkBackup(void);
// Unmarks the backup, then removes the whole directory ("/bin/rm -rf", logged
// as "szCmd=[%s]"); a failure changes nothing for the run.
void UPDTRemoveBackup(void);
// UPDTBackupOldPartition's work without its look for a complete backup: the
// backup made afresh, a copy per entry, and szNote (the M-Systems road's
// partition table; "" on the FIS road) written at the end of the marker.
int UPDTMakeBackup(const FISENTRY* pEntries, int nEntries, const char* szNote);
// 1 with the note of the marker in *pNote when the package directory holds a
// backup marked complete on this device, else 0.
int UPDTReadBackupNote(std::string* pNote);
// 1 when every entry has its copy in the backup, a regular file as large as
// its partition, else 0.
int UPDTBackupCopiesWhole(const FISENTRY* pEntries, int nEntries);
// The backup's progress records (P:30 + 5 x i) for a complete backup that is
// kept as it is.
void UPDTReportBackupKept(int nEntries);

// ---------------------------------------------------------------------------
// Backup, writing, verification and roll-back on the FIS flash.

int UPDTBackupOldPartition(const FISENTRY* pEntries, int nEntries);
int UPDTDoPatch(const FISENTRY* pEntries, int nEntries);
int UPDTRollBack(const FISENTRY* pEntries, int nEntries);
// Gives every partition of the board's table that differs from the complete
// backup (placement, directory entry or bytes) its old state again, from the
// backup's copy of the directory (pOld) and of the partition. 0, or -1 at the
// first partition that cannot be restored.
int UPDTRestoreFromBackup(const FISENTRY* pOld, int nOld, const FISENTRY* pEntries, int nEntries);
int UPDTCopyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                 int cbChunk);
int UPDTVerifyFile(const char* szSrc, const char* szDevice, unsigned long long cbExpected,
                   int cbChunk);

// ---------------------------------------------------------------------------
// M-Systems road: UPDTMSysUpdate returns a result code and moves *pchPhase.
// The flash has eight partitions, "/dev/mtd0" to "/dev/mtd7", matched to the
// rows of the working table by position; sizes are counted in units of
// 16384 bytes, 967 of them.

inline constexpr int kMSysPartitions = 8;
inline constexpr uint32_t kMSysUnitSize = 16384;
inline constexpr uint32_t kMSysUnits = 967;

int UPDTMSysUpdate(char* pchPhase);
// Fills the eight records (name from the row, flash base, size, data length)
// from the driver's partition table: 8, or -1. A board whose table has fewer
// rows is refused before the flash is touched.
int UPDTMSysGetPartitionInfo(FISENTRY* pEntries);
// The patch plan from the records: 0 when it fits 967 units, else -1.
int UPDTMSysInitPatchInfo(const FISENTRY* pEntries, int nEntries);
// Formats the flash and gives it the eight unit counts as its table: 0 or -1.
int UPDTMSysFormat(const uint32_t* pUnits, int nUnits);
// Writes the plan, re-partitioning first when a row does not fit (then
// *pfRepartitioned becomes 1): 0 or -1.
int UPDTMSysDoPatch(const FISENTRY* pEntries, int nEntries, int* pfRepartitioned);
// Writes every backup copy back, formatting with the old table first when the
// patch re-partitioned: 0 or -1.
int UPDTMSysRollBack(const FISENTRY* pEntries, int nEntries, int fRepartitioned);
// 1 with the partition table it was made from in *pOld (eight records) when
// the package directory holds a complete backup of this device made on this
// road, else 0.
int UPDTMSysFindCompleteBackup(std::vector<FISENTRY>* pOld);
// Gives the flash the table and the bytes of the complete backup again, after
// an update that was cut short (pNow: the records read now): 0, or -1 at the
// first step that fails.
int UPDTMSysRestoreFromBackup(const FISENTRY* pOld, const FISENTRY* pNow, int nEntries);

#endif  // VALT_UPDATER_UPDATER_H_
