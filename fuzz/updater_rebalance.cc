// The rebalancing of the patch plan on arbitrary partition windows and data
// lengths: whatever it accepts must be a sound layout (every window inside the
// flash the partitions occupied before, no two windows overlapping, every
// partition holding its data, reserved partitions untouched); whatever it
// refuses must leave every window and mark as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "partition_tables.h"
#include "patch_plan.h"

namespace {

uint32_t Take32(const uint8_t*& data, size_t& size) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value |= uint32_t{*data} << (8 * i);
  return value;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Sizes and lengths below 256 MiB keep the block counts (and the one-block-
  // at-a-time borrowing) small; starts take any value, up to the 4 GiB end.
  constexpr uint32_t kBlocks[] = {0x10000, 0x20000, 0x40000, 0x100000};
  const uint32_t block = kBlocks[data[0] & 3];
  ++data;
  --size;

  std::vector<PATCHINFO> rows(kUPDTPatchTableFull, kUPDTPatchTableFull + kFullRows);
  rows.push_back(PATCHINFO{});
  for (int i = 0; i < kFullRows; ++i) {
    rows[i].ulStart = Take32(data, size);
    rows[i].ulSize = Take32(data, size) & 0x0FFFFFFF;
    rows[i].ulDataLen = Take32(data, size) & 0x0FFFFFFF;
    const uint64_t needed = (uint64_t{rows[i].ulDataLen} + block - 1) / block;
    rows[i].iBalance = static_cast<int>(rows[i].ulSize / block) - static_cast<int>(needed);
    rows[i].fNeedUpdate = static_cast<int>(Take32(data, size) & 1);
  }
  const std::vector<PATCHINFO> before = rows;
  int64_t flash_start = INT64_MAX, flash_end = 0;
  for (int i = 0; i < kFullRows; ++i) {
    if (before[i].ulSize == 0) continue;
    flash_start = std::min<int64_t>(flash_start, before[i].ulStart);
    flash_end = std::max<int64_t>(flash_end, int64_t{before[i].ulStart} + before[i].ulSize);
  }

  const int result = ErrUPDTAdjustPartitionSize(rows.data(), kFullRows, block);
  for (int i = 0; i < kFullRows; ++i) {
    const PATCHINFO& r = rows[i];
    const PATCHINFO& b = before[i];
    if (result != 0 || UPDTIsReservedPartition(r.szPartName)) {
      Check(r.ulStart == b.ulStart && r.ulSize == b.ulSize && r.fNeedUpdate == b.fNeedUpdate);
    }
    if (result != 0) continue;
    const int64_t start = r.ulStart, end = int64_t{r.ulStart} + r.ulSize;
    Check(start >= flash_start && end <= flash_end);
    Check((uint64_t{r.ulDataLen} + block - 1) / block <= r.ulSize / block);
    for (int j = 0; j < i; ++j) {
      const int64_t other_start = rows[j].ulStart, other_end = other_start + rows[j].ulSize;
      Check(r.ulSize == 0 || rows[j].ulSize == 0 || end <= other_start || other_end <= start);
    }
    if (r.ulStart != b.ulStart || r.ulSize != b.ulSize) Check(r.fNeedUpdate == 1);
  }
  return 0;
}
