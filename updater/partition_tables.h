// The boards' partition tables: the rows of the patch plan, the device of
// each partition, the built-in tables of the full and the junior board, and
// the lookups over a plan's working copies.
#ifndef VALT_UPDATER_PARTITION_TABLES_H_
#define VALT_UPDATER_PARTITION_TABLES_H_

#include <valt/mtd.h>  // FISENTRY

#include <cstdint>

// The plan for one partition. Block counts are in erase blocks of the plan's
// eraseBlockSize bytes.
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

// Working copies of a board's table and device map, in which the patch plan
// is built. The row after the last used row and the pair after the last used
// pair stay all zero.
struct PatchPlan {
  PATCHINFO rows[kMaxRows + 1] = {};
  UPDTDEVICEMAP deviceMap[kMaxRows + 1] = {};
  int nRows = 0;                // rows in use: 8 or 6
  uint32_t eraseBlockSize = 0;  // bytes per erase block, set when the plan is built
};

// The board's built-in table and device map, copied into a plan not built yet.
PatchPlan BoardPlan(bool fJunior);

int UPDTIsReservedPartition(const char* szPartName);
const char* SzUPDTGetDeviceByName(const PatchPlan& plan, const char* szPartName);
int GetIdxByName(const char* szPartName, const FISENTRY* pEntries, int nEntries);
// Locks (fMode 1) or unlocks every partition of the plan's device map but
// the boot loader's configuration and directory: 0, or -1 at the first that
// fails.
int UPDTLockAll(const PatchPlan& plan, int fMode);
int UPDTUnlockAllPartition(const PatchPlan& plan);

#endif  // VALT_UPDATER_PARTITION_TABLES_H_
