// The boards' built-in partition tables and the lookups over the working
// copies: which device holds a partition, where a partition sits in the FIS
// directory, which partitions are reserved, and the lock of all partitions.
#include "partition_tables.h"

#include <valt/mtd.h>

#include <algorithm>

#include "fis_name.h"
#include "report.h"

// Rows carry only the partition and image names; the plan fills the rest.
const PATCHINFO kUPDTPatchTableFull[kFullRows] = {
    {"RedBoot", "RedBoot.msys"},
    {"zImage", "zImage"},
    {"rd.gz", "rd.bin"},
    {"AllLib.tgz", "AllLib.tgz"},
    {"vendor", "vendor"},
    {"valtcfg", "valtcfg"},
    {"RedBoot Config", "RedBoot Config"},
    {"FIS Directory", "FIS Directory"},
};
// Device numbers follow row positions. The map ends in a null pair where the lookups stop.
const UPDTDEVICEMAP kUPDTDeviceMapFull[kFullRows + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"},
    {"AllLib.tgz", "/dev/mtd3"},     {"vendor", "/dev/mtd4"},        {"valtcfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {nullptr, nullptr},
};
// The junior board has no AllLib.tgz or valtcfg, so its later partitions sit on lower devices;
// vendor is /dev/mtd3 here.
const PATCHINFO kUPDTPatchTableJunior[kJuniorRows] = {
    {"RedBoot", "RedBoot.msys"},
    {"zImage", "zImage"},
    {"rd.gz", "rd.bin"},
    {"vendor", "vendor"},
    {"RedBoot Config", "RedBoot Config"},
    {"FIS Directory", "FIS Directory"},
};
const UPDTDEVICEMAP kUPDTDeviceMapJunior[kJuniorRows + 1] = {
    {"RedBoot", "/dev/mtd0"}, {"zImage", "/dev/mtd1"},         {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},  {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
};

namespace {

// These partitions count as reserved: vendor, valtcfg, and the boot loader's configuration and
// directory.
constexpr const char* kReservedPartitions[] = {"vendor", "valtcfg", "RedBoot Config",
                                               "FIS Directory"};

// The boot loader's own configuration and directory are never locked or
// unlocked by the updater.
bool IsLeftLocked(const char* name) {
  return SamePartitionName(name, "RedBoot Config") || SamePartitionName(name, "FIS Directory");
}

}  // namespace

PatchPlan BoardPlan(bool fJunior) {
  // fJunior chooses the six-row junior tables; otherwise the eight-row full ones are used.
  const PATCHINFO* table = fJunior ? kUPDTPatchTableJunior : kUPDTPatchTableFull;
  const UPDTDEVICEMAP* map = fJunior ? kUPDTDeviceMapJunior : kUPDTDeviceMapFull;
  PatchPlan plan;
  plan.nRows = fJunior ? kJuniorRows : kFullRows;
  // The plan gets copies of the built-in rows and device pairs, so a run may change its plan
  // without touching the tables.
  std::copy(table, table + plan.nRows, plan.rows);
  std::copy(map, map + plan.nRows, plan.deviceMap);
  return plan;
}

int UPDTIsReservedPartition(const char* szPartName) {
  // A null name is never reserved. Matching goes through SamePartitionName, not plain string
  // equality.
  if (szPartName == nullptr) return 0;
  for (const char* reserved : kReservedPartitions) {
    if (SamePartitionName(szPartName, reserved)) return 1;
  }
  return 0;
}

const char* SzUPDTGetDeviceByName(const PatchPlan& plan, const char* szPartName) {
  if (szPartName == nullptr) {
    UPDTSysLog("%s(%d): parameter error", __func__, __LINE__);
    return nullptr;
  }
  // The first pair whose name matches wins. The loop ends at the first pair with a null name.
  for (const UPDTDEVICEMAP* pair = plan.deviceMap; pair->szPartName != nullptr; ++pair) {
    if (SamePartitionName(pair->szPartName, szPartName)) return pair->szDevice;
  }
  // An unknown name is logged and yields null, the same as a null name.
  UPDTSysLog("%s(%d): unknown partition name [%s]", __func__, __LINE__, szPartName);
  return nullptr;
}

int GetIdxByName(const char* szPartName, const FISENTRY* pEntries, int nEntries) {
  if (szPartName == nullptr || pEntries == nullptr) {
    UPDTSysLog("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  for (int i = 0; i < nEntries; ++i) {
    // Names are read through FisName, and the first matching record's index is returned.
    if (SamePartitionName(FisName(pEntries[i]).text, szPartName)) return i;
  }
  UPDTSysLog("%s(%d): unknown partition name [%s]", __func__, __LINE__, szPartName);
  return -1;
}

int UPDTLockAll(const PatchPlan& plan, int fMode) {
  // The walk ends at the first pair with a null device.
  for (const UPDTDEVICEMAP* pair = plan.deviceMap; pair->szDevice != nullptr; ++pair) {
    // RedBoot Config and FIS Directory are skipped in both modes.
    if (pair->szPartName != nullptr && IsLeftLocked(pair->szPartName)) continue;
    // Only 1 locks; every other value unlocks.
    if (fMode == 1) {
      if (VALTMTDLockPartition(pair->szDevice) < 0) {
        UPDTSysLog("%s: VALTMTDLockPartition(%s) fail", "UPDTLockAll", pair->szDevice);
        // The first failure stops the walk, so devices already handled stay in their new lock
        // state.
        return -1;
      }
    } else if (VALTMTDUnlockPartition(pair->szDevice) < 0) {
      UPDTSysLog("%s: VALTMTDUnlockPartition(%s) fail", "UPDTLockAll", pair->szDevice);
      return -1;
    }
  }
  return 0;
}

// Unlocks every device in the map except the two boot loader partitions. Returns 0, or -1 at the
// first failure.
int UPDTUnlockAllPartition(const PatchPlan& plan) { return UPDTLockAll(plan, 0); }
