/*
 * Opens MTD device nodes and logs refusals on behalf of the exported MTD calls. Both openers go
 * through OpenDevice, which retries on EINTR and adds large-file and close-on-exec flags. A
 * failure gives an invalid descriptor and is logged under the caller's name. The static asserts
 * pin struct sizes and request numbers to the kernel's own layout.
 */
#include "mtd/mtd_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <valt/mtd.h>

#include <cerrno>

#include "internal/syslog.h"

namespace valt::mtd {

static_assert(sizeof(FISENTRY) == VALT_FIS_ENTRY_SIZE);
static_assert(sizeof(MTDFISINFO) == 28);
static_assert(sizeof(PartitionPlacement) == 8);
// _IOW encodes the argument's size in the request number, so a change to either struct's size
// fails the build here.
static_assert(kSetPartitionRequest == _IOW('M', 22, PartitionPlacement));
static_assert(kSetFisEntryRequest == _IOW('M', 23, MTDFISINFO));

namespace {

UniqueFd OpenDevice(const char* path, int flags) {
  return UniqueFd(RetryOnEintr([&] { return open(path, flags | O_LARGEFILE | O_CLOEXEC); }));
}

}  // namespace

int ParameterError(const char* caller, int line) {
  SysLog(LOG_ERR, "%s(%d): parameter error", caller, line);
  return -1;
}

UniqueFd OpenForChange(const char* caller, const char* path) {
  UniqueFd fd = OpenDevice(path, O_RDWR);
  if (!fd) {
    // __LINE__ is this file's line, not the caller's. Only this read-write variant puts the path
    // in its message.
    SysLog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", caller, __LINE__, path,
           errno);
  }
  return fd;
}

UniqueFd OpenForQuery(const char* caller, const char* path) {
  UniqueFd fd = OpenDevice(path, O_RDONLY);
  if (!fd) SysLog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", caller, __LINE__, errno);
  return fd;
}

}  // namespace valt::mtd
