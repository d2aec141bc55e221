// What every MTD call shares: opening a partition's device node and the
// device kernel's own request numbers.
#ifndef VALT_SDK_MTD_MTD_DEVICE_H_
#define VALT_SDK_MTD_MTD_DEVICE_H_

#include <cstdint>

#include "internal/fd.h"

namespace valt::mtd {

// The device kernel's own MTD requests (type 'M'): 22 moves and resizes the
// partition of the device node, 23 replaces one FIS directory entry.
inline constexpr unsigned long kSetPartitionRequest = 0x40084D16;
inline constexpr unsigned long kSetFisEntryRequest = 0x401C4D17;

// The argument of request 22.
struct PartitionPlacement {
  uint32_t offset;
  uint32_t size;
};

// Opens the device node with large-file support, close-on-exec.
UniqueFd OpenDevice(const char* path, int flags);

}  // namespace valt::mtd

#endif  // VALT_SDK_MTD_MTD_DEVICE_H_
