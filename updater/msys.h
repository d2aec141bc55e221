// The M-Systems road: the driver hands it the run on an M-Systems boot flash.
// The flash has eight partitions, "/dev/mtd0" to "/dev/mtd7", matched to the
// rows of the working table by position; sizes are counted in units of 16384
// bytes, 967 of them. Also what the road's units share: the driver's
// requests, unit counts, the dd command lines that write a partition, and the
// partition table that the backup's marker keeps.
#ifndef VALT_UPDATER_MSYS_H_
#define VALT_UPDATER_MSYS_H_

#include <valt/mtd.h>  // FISENTRY

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "partition_tables.h"
#include "run_state.h"

inline constexpr int kMSysPartitions = 8;
inline constexpr uint32_t kMSysUnitSize = 16384;
inline constexpr uint32_t kMSysUnits = 967;

// The whole road, from reading the partition table to the removal of the
// backup: a result code, *pchPhase moved along.
int UPDTMSysUpdate(RunState& state, char* pchPhase);
// Fills the eight records (name from the plan's row, flash base, size, data
// length) from the driver's partition table: 8, or -1. A board whose table
// has fewer rows is refused before the flash is touched.
int UPDTMSysGetPartitionInfo(const PatchPlan& plan, FISENTRY* pEntries);
// The patch plan from the records, in state.plan: 0 when it fits 967 units,
// else -1.
int UPDTMSysInitPatchInfo(RunState& state, const FISENTRY* pEntries, int nEntries);
// Formats the flash and gives it the eight unit counts as its table: 0 or -1.
int UPDTMSysFormat(const uint32_t* pUnits, int nUnits);
// Writes the plan, re-partitioning first when a row does not fit (then
// *pfRepartitioned becomes 1): 0 or -1.
int UPDTMSysDoPatch(RunState& state, const FISENTRY* pEntries, int nEntries, int* pfRepartitioned);
// Writes every backup copy back, formatting with the old table first when the
// patch re-partitioned: 0 or -1.
int UPDTMSysRollBack(const RunState& state, const FISENTRY* pEntries, int nEntries,
                     int fRepartitioned);
// 1 with the partition table it was made from in *pOld (eight records) when
// the package directory holds a complete backup of this device made on this
// road, else 0.
int UPDTMSysFindCompleteBackup(const RunState& state, std::vector<FISENTRY>* pOld);
// Gives the flash the table and the bytes of the complete backup again, after
// an update that was cut short (pNow: the records read now): 0, or -1 at the
// first step that fails.
int UPDTMSysRestoreFromBackup(const RunState& state, const FISENTRY* pOld, const FISENTRY* pNow,
                              int nEntries);

// The table a format is about to give the flash, recorded in the package
// directory before the format empties the flash and removed once the flash
// has it: a cut between the two leaves a flash without partitions, which the
// next run formats with this table (MSysRepairUnpartitioned).
inline constexpr char kMSysPlannedTableName[] = "p@rtitions";
// UPDTMSysFormat with the table recorded first: 0, or -1 with the flash
// untouched when the record cannot be made durable.
int MSysFormatRecorded(const RunState& state, const uint32_t* pUnits);
// A flash without partitions (every size 0) gets the recorded table and
// pEntries are read again: 0, also when the flash has partitions; -1 when it
// has none and no record to give it, or the format fails (logged).
int MSysRepairUnpartitioned(const RunState& state, FISENTRY* pEntries);

// The driver's requests, all on "/dev/mtd0" opened read-write.
inline constexpr char kMSysControlDevice[] = "/dev/mtd0";
inline constexpr unsigned long kMSysFormatRequest = 0x40044D18;    // the unit count as the value
inline constexpr unsigned long kMSysSetTableRequest = 0x40044D19;  // 8 unit counts
inline constexpr unsigned long kMSysGetTableRequest = 0x80044D1A;  // 8 {size, data length} pairs

// Units that `bytes` take, rounded up.
uint32_t MSysUnitsFor(uint32_t bytes);

// "/dev/mtd" followed by the partition's index.
std::string MSysDevice(int index);

// The command line that copies `source` (a path already made safe for a
// double-quoted place) into partition `index`: "/bin/dd if=\"%s\"
// of=\"/dev/mtd%d\" bs=16384", with " count=N" (N units) when `units` is
// not negative. A package image is copied by the updater itself, from the
// descriptor its check opened, in the same writes; the log still names its
// copy by this line.
std::string MSysWriteCommand(std::string_view source, int index, int64_t units = -1);
// The command line that gives partition `index` back the first `data_length`
// bytes of its backup copy `source`, so that the driver's data length is the
// recorded one again: MSysWriteCommand's with " count=LEN iflag=count_bytes".
std::string MSysRestoreCommand(std::string_view source, int index, uint32_t data_length);

// The backup copy of a record's partition as it goes into such a command:
// "<package directory>/b@ckup/mtd_<name>".
std::string MSysBackupSource(const RunState& state, const FISENTRY& entry);

// The partition table as the backup's marker notes it: one line
// "mtdK=SIZE DATA_LENGTH" per partition, K from 0 to 7.
std::string MSysTableNote(const FISENTRY* pEntries);
// Reads such a note into eight zeroed records named after the plan's rows,
// laid out from address 0 in order; false when it is not one.
bool MSysReadTableNote(const PatchPlan& plan, std::string_view note, FISENTRY* pEntries);

// UPDTBackupOldPartition for the eight records, its marker noting their
// table; a complete backup of this road is kept as it is. 0 or -1.
int MSysBackupOldPartition(const RunState& state, const FISENTRY* pEntries);

// Eight records from the driver's table: the plan's rows' names, sizes and
// data lengths, each flash base the sum of the sizes before it.
void MSysFillRecords(const PatchPlan& plan, const uint32_t* pPairs, FISENTRY* pEntries);

#endif  // VALT_UPDATER_MSYS_H_
