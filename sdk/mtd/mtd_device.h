// What every MTD call shares: opening a partition's device node and the
// device kernel's own request numbers.
#ifndef VALT_SDK_MTD_MTD_DEVICE_H_
#define VALT_SDK_MTD_MTD_DEVICE_H_

#include <cstdint>

#include "base/fd.h"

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

// Logs "parameter error" in the name of the function `caller`; returns -1.
int ParameterError(const char* caller, int line);

// Open the device node (large-file support, close-on-exec) read-write for a
// change or read-only for a query; a failure is logged in the name of the
// function `caller` and gives an invalid descriptor.
UniqueFd OpenForChange(const char* caller, const char* path);
UniqueFd OpenForQuery(const char* caller, const char* path);

}  // namespace valt::mtd

#endif  // VALT_SDK_MTD_MTD_DEVICE_H_
