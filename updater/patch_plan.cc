// The patch plan: for every partition of the board, whether the package
// replaces it, how many erase blocks its image needs and where it will lie;
// and the rebalancing that moves erase blocks from partitions with room to
// spare to partitions whose new image does not fit.
#include "patch_plan.h"

#include <mtd/mtd-user.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fis_directory.h"
#include "fis_name.h"
#include "report.h"

namespace {

uint64_t BlocksFor(uint64_t bytes, uint32_t block) { return (bytes + block - 1) / block; }

// One partition's window in the flash, wide enough that a placement that
// leaves the 32-bit address space shows as such instead of wrapping.
struct Window {
  int64_t start;
  int64_t size;
  int64_t end() const { return start + size; }
};

// The blocks move one at a time, each from the richest partition that may
// give at that moment (the earliest row among equals); reserved partitions
// never give. -1 when a row still lacks blocks and nobody has one to spare.
int BorrowBlocks(PATCHINFO* rows, int count) {
  std::vector<char> reserved(count);
  for (int j = 0; j < count; ++j)
    reserved[j] = static_cast<char>(UPDTIsReservedPartition(rows[j].szPartName));
  for (int i = 0; i < count; ++i) {
    while (rows[i].iBalance < 0) {
      int donor = -1;
      for (int j = 0; j < count; ++j) {
        if (j == i || reserved[j]) continue;
        if (donor < 0 || rows[j].iBalance > rows[donor].iBalance) donor = j;
      }
      if (donor < 0 || rows[donor].iBalance < 1) {
        UPDTSysLog("%s(%d): negative balance", "ErrUPDTAdjustPartitionSize", __LINE__);
        return -1;
      }
      --rows[donor].iBalance;
      --rows[donor].iResize;
      ++rows[i].iBalance;
      ++rows[i].iResize;
    }
  }
  return 0;
}

// Flash addresses are 32-bit: no window may end beyond them.
constexpr int64_t kAddressSpace = int64_t{1} << 32;

// Checks a placed layout against the flash that the partitions occupied
// before: no window may leave it or overlap another partition's window, and
// every partition must hold its data. A reserved partition that borrowed
// blocks is never resized, so its image still does not fit; that shows here.
bool LayoutIsSound(const PATCHINFO* rows, const std::vector<Window>& windows, Window flash,
                   uint32_t block) {
  const char* const function = "ErrUPDTAdjustPartitionSize";
  for (size_t i = 0; i < windows.size(); ++i) {
    const Window& w = windows[i];
    if (w.size < 0 || w.start < flash.start || w.end() > flash.end() || w.end() > kAddressSpace) {
      UPDTSysLog("%s(%d): partition [%s] would lie outside the flash", function, __LINE__,
                 rows[i].szPartName);
      return false;
    }
    if (BlocksFor(rows[i].ulDataLen, block) > static_cast<uint64_t>(w.size) / block) {
      UPDTSysLog("%s(%d): partition [%s] would not hold its %u bytes", function, __LINE__,
                 rows[i].szPartName, rows[i].ulDataLen);
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      const Window& other = windows[j];
      if (w.size > 0 && other.size > 0 && w.start < other.end() && other.start < w.end()) {
        UPDTSysLog("%s(%d): partition [%s] would overlap partition [%s]", function, __LINE__,
                   rows[i].szPartName, rows[j].szPartName);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int UPDTInitPatchInfo(RunState& state, const FISENTRY* pEntries, int nEntries) {
  if (pEntries == nullptr || nEntries < 1) {
    UPDTSysLog("%s(%d): parameter error ", __func__, __LINE__);
    return -1;
  }
  PatchPlan& plan = state.plan;
  const char* device = SzUPDTGetDeviceByName(plan, "FIS Directory");
  mtd_info_user info = {};
  if (device == nullptr || VALTMTDGetDeviceInfo(device, &info, sizeof info) < 0) {
    UPDTSysLog("%s(%d): fail to get device info", __func__, __LINE__);
    return -1;
  }
  plan.eraseBlockSize = info.erasesize;
  const uint32_t block = plan.eraseBlockSize;
  if (block == 0) {
    UPDTSysLog("%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
    return -1;
  }

  uint32_t fis_base = 0;
  uint32_t fis_size = 0;
  uint32_t zimage_base = 0;
  for (int i = 0; i < nEntries; ++i) {
    const FisName name(pEntries[i]);
    if (SamePartitionName(name.text, "FIS Directory")) {
      fis_base = pEntries[i].ulFlashBase;
      fis_size = pEntries[i].ulSize;
    } else if (SamePartitionName(name.text, "zImage")) {
      zimage_base = pEntries[i].ulFlashBase;
    }
  }
  if (fis_size == 0 || fis_base <= zimage_base) {
    UPDTSysLog("%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx", __func__, __LINE__,
               static_cast<unsigned long>(fis_base), static_cast<unsigned long>(zimage_base),
               static_cast<unsigned long>(fis_size));
    UPDTSysLog("%s(%d): flashsize == 0", __func__, __LINE__);
    return -1;
  }
  const uint32_t flash_size = fis_base - zimage_base + fis_size;
  if (flash_size == 0) {
    UPDTSysLog("%s(%d): flashsize == 0", __func__, __LINE__);
    return -1;
  }
  UPDTSysLog("flashsize = 0x%08X, eraseblock = 0x%08X", flash_size, block);

  uint64_t total_blocks = 0;
  for (int i = 0; i < plan.nRows; ++i) {
    PATCHINFO& row = plan.rows[i];
    const int idx = GetIdxByName(row.szPartName, pEntries, nEntries);
    if (idx < 0) {
      UPDTSysLog("%s(%d): get idx of partition %d [%s] fail", __func__, __LINE__, i,
                 row.szPartName != nullptr ? row.szPartName : "");
      return -1;
    }
    total_blocks += UPDTPlanRow(&row, pEntries[idx], block, state.szUpdateDir, __func__, "part");
  }
  if (total_blocks > flash_size / block) {
    UPDTSysLog("%s(%d): the binary size exceeds flash size limit(total = %d)", __func__, __LINE__,
               static_cast<int>(total_blocks));
    return -1;
  }
  // A directory image replaces the boot loader's own: one it could not read,
  // or one that places a partition elsewhere than the update does, would leave
  // a partition that is not found, the roll-back included.
  return UPDTCheckFisImage(state, pEntries, nEntries);
}

uint64_t UPDTPlanRow(PATCHINFO* pRow, const FISENTRY& entry, uint32_t eraseBlockSize,
                     const char* szUpdateDir, const char* szFunction, const char* szLabel) {
  const uint32_t block = eraseBlockSize;
  const std::string image = std::string(szUpdateDir) + "/" + pRow->szFileName;
  struct stat st;
  uint64_t blocks = 0;
  if (::stat(image.c_str(), &st) == 0) {
    pRow->ulDataLen = static_cast<uint32_t>(st.st_size);
    blocks = BlocksFor(static_cast<uint64_t>(st.st_size), block);
    pRow->fNeedUpdate = 1;
  } else {
    UPDTSysLog("%s(%d): file [%s] not included in the patch package ", szFunction, __LINE__,
               pRow->szFileName);
    pRow->ulDataLen = entry.ulDataLength;
    blocks = BlocksFor(entry.ulDataLength, block);
    pRow->fNeedUpdate = 0;
  }
  pRow->ulStart = entry.ulFlashBase;
  pRow->ulSize = entry.ulSize;
  pRow->iBalance = static_cast<int>(entry.ulSize / block) - static_cast<int>(blocks);
  pRow->iResize = 0;
  UPDTSysLog(
      "PATCHINFO: %s[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] nblock[%d] "
      "balance[%d] fneedupdate[%d]",
      szLabel, pRow->szPartName, pRow->szFileName, pRow->ulStart, static_cast<int>(pRow->ulSize),
      pRow->ulDataLen, static_cast<int>(blocks), pRow->iBalance, pRow->fNeedUpdate);
  return blocks;
}

int UPDTNeedResize(const PATCHINFO* pInfo, int nRows) {
  if (pInfo == nullptr) return 0;
  for (int i = 0; i < nRows; ++i) {
    if (pInfo[i].iBalance < 0) return 1;
  }
  return 0;
}

int ErrUPDTAdjustPartitionSize(PATCHINFO* pInfo, int nRows, uint32_t eraseBlockSize) {
  if (pInfo == nullptr || nRows < 1 || eraseBlockSize == 0) {
    UPDTSysLog("%s(%d): parameter error", __func__, __LINE__);
    return -1;
  }
  int count = 0;
  while (count < nRows && pInfo[count].szPartName != nullptr) ++count;
  const std::vector<PATCHINFO> before(pInfo, pInfo + count);

  if (BorrowBlocks(pInfo, count) < 0) return -1;

  // Placement: every row that is not reserved moves by the blocks that the
  // rows before it gained or gave, and grows or shrinks by its own.
  const int64_t block = eraseBlockSize;
  Window flash = {INT64_MAX, 0};
  int64_t flash_end = 0;
  std::vector<Window> windows;
  for (int i = 0; i < count; ++i) {
    windows.push_back({pInfo[i].ulStart, pInfo[i].ulSize});
    if (pInfo[i].ulSize == 0) continue;
    flash.start = std::min(flash.start, windows.back().start);
    flash_end = std::max(flash_end, windows.back().end());
  }
  flash.size = flash_end - flash.start;
  std::vector<int> moved(count, 0);
  int64_t shift = 0;
  for (int i = 0; i < count; ++i) {
    if (UPDTIsReservedPartition(pInfo[i].szPartName)) continue;
    if (shift == 0 && pInfo[i].iResize == 0) continue;
    windows[i].start += shift * block;
    shift += pInfo[i].iResize;
    windows[i].size += pInfo[i].iResize * block;
    moved[i] = 1;
  }

  if (!LayoutIsSound(pInfo, windows, flash, eraseBlockSize)) {
    // Refused before the flash is touched: the plan stays as it was built.
    std::copy(before.begin(), before.end(), pInfo);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    if (!moved[i]) continue;
    pInfo[i].ulStart = static_cast<uint32_t>(windows[i].start);
    pInfo[i].ulSize = static_cast<uint32_t>(windows[i].size);
    pInfo[i].fNeedUpdate = 1;
  }
  return 0;
}
