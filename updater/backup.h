// The backup directory: "b@ckup" in the package directory, one copy per FIS
// entry, each compared with its partition and synced, and then the marker
// kBackupMarkerName, written last. A backup with the marker is the old
// firmware: a run that finds one of this device (an interrupted run's, or one
// whose roll-back failed) keeps it and restores the flash from it; one
// without is removed and made afresh.
//
// The same device: the marker names the device's model identifier and the
// FIS directory's device, which must be this device's; the backup's copy of
// the directory must list the flash's partitions in the same order, with the
// reserved partitions (which no update moves) where the flash has them; and
// every copy must be a regular file as large as its old partition.
#ifndef VALT_UPDATER_BACKUP_H_
#define VALT_UPDATER_BACKUP_H_

#include <valt/mtd.h>  // FISENTRY

#include <string>
#include <string_view>
#include <vector>

#include "run_state.h"

inline constexpr char kBackupMarkerName[] = "complete";

// The whole content of a small regular file, never through a link; false
// when it cannot be read or holds more than `limit` bytes.
bool UPDTReadSmallFile(const std::string& path, size_t limit, std::string* text);
// Replaces dir/szName whole (mode 0644) with text, through a temporary file
// synced, renamed over it and the directory synced: true once it is on disk.
// A cut on the way leaves the old file or none, never a part of the new one.
bool UPDTWriteSynced(const std::string& dir, const char* szName, std::string_view text);
// Removes dir/szName and syncs the directory: true when it was there.
bool UPDTRemoveSynced(const std::string& dir, const char* szName);
// "<package directory>/b@ckup/mtd_<name>".
std::string UPDTBackupFile(const RunState& state, const char* szFisName);
// 1 with the old directory (the backup's copy) in *pOld when the package
// directory holds a complete backup of this device, else 0.
int UPDTFindCompleteBackup(const RunState& state, const FISENTRY* pEntries, int nEntries,
                           std::vector<FISENTRY>* pOld);
// Removes the marker first, so that a backup cut short while being removed
// is never taken for a complete one.
void UPDTUnmarkBackup(const RunState& state);
// Unmarks the backup, then removes the whole directory ("/bin/rm -rf", logged
// as "szCmd=[%s]"); a failure changes nothing for the run.
void UPDTRemoveBackup(const RunState& state);
// The backup of the FIS road: a complete backup of this device is kept as it
// is (the flash has been restored from it), else one is made afresh. 0 or -1.
int UPDTBackupOldPartition(const RunState& state, const FISENTRY* pEntries, int nEntries);
// UPDTBackupOldPartition's work without its look for a complete backup: the
// backup made afresh, a copy per entry, and szNote (the M-Systems road's
// partition table; "" on the FIS road) written at the end of the marker.
int UPDTMakeBackup(const RunState& state, const FISENTRY* pEntries, int nEntries,
                   const char* szNote);
// 1 with the note of the marker in *pNote when the package directory holds a
// backup marked complete on this device, else 0.
int UPDTReadBackupNote(const RunState& state, std::string* pNote);
// 1 when every entry has its copy in the backup, a regular file as large as
// its partition, else 0.
int UPDTBackupCopiesWhole(const RunState& state, const FISENTRY* pEntries, int nEntries);
// The backup's progress records (P:30 + 5 x i) for a complete backup that is
// kept as it is.
void UPDTReportBackupKept(int nEntries);

#endif  // VALT_UPDATER_BACKUP_H_
