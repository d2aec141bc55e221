#include "mtd/mtd_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

namespace valt::mtd {

static_assert(sizeof(FISENTRY) == VALT_FIS_ENTRY_SIZE);
static_assert(sizeof(MTDFISINFO) == 28);
static_assert(sizeof(PartitionPlacement) == 8);
static_assert(kSetPartitionRequest == _IOW('M', 22, PartitionPlacement));
static_assert(kSetFisEntryRequest == _IOW('M', 23, MTDFISINFO));

UniqueFd OpenDevice(const char* path, int flags) {
  return UniqueFd(RetryOnEintr([&] { return open(path, flags | O_LARGEFILE | O_CLOEXEC); }));
}

}  // namespace valt::mtd
