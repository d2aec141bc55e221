// What the units of the M-Systems road share: the driver's requests, unit
// counts, the dd command lines that write a partition, and the partition
// table that the backup's marker keeps.
#ifndef VALT_UPDATER_MSYS_H_
#define VALT_UPDATER_MSYS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "updater.h"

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
// not negative.
std::string MSysWriteCommand(std::string_view source, int index, int64_t units = -1);

// The backup copy of a record's partition as it goes into such a command:
// "<package directory>/b@ckup/mtd_<name>".
std::string MSysBackupSource(const FISENTRY& entry);

// The partition table as the backup's marker notes it: one line
// "mtdK=SIZE DATA_LENGTH" per partition, K from 0 to 7.
std::string MSysTableNote(const FISENTRY* pEntries);
// Reads such a note into eight zeroed records named after the working
// table's rows, laid out from address 0 in order; false when it is not one.
bool MSysReadTableNote(std::string_view note, FISENTRY* pEntries);

// UPDTBackupOldPartition for the eight records, its marker noting their
// table; a complete backup of this road is kept as it is. 0 or -1.
int MSysBackupOldPartition(const FISENTRY* pEntries);

// Eight records from the driver's table: the rows' names, sizes and data
// lengths, each flash base the sum of the sizes before it.
void MSysFillRecords(const uint32_t* pPairs, FISENTRY* pEntries);

#endif  // VALT_UPDATER_MSYS_H_
