/*
 * Issues one MTD request on a span covering the whole device, sized from the kernel's own
 * MEMGETINFO report.
 */
#include "mtd/mtd_whole_partition.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "internal/syslog.h"
#include "mtd/mtd_device.h"

namespace valt::mtd {

int RequestWholePartition(const char* caller, const char* path, unsigned long request) {
  UniqueFd fd = OpenForChange(caller, path);
  if (!fd) return -1;
  mtd_info_user info{};
  if (ioctl(fd.get(), MEMGETINFO, &info) != 0) {
    SysLog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", caller, __LINE__,
           path, errno);
    return -1;
  }
  // erase_info_user is {start, length}, so a 1 MiB partition gives {0, 0x100000}.
  erase_info_user whole{0, info.size};
  // errno is positive, so callers can tell a failed request from the -1 of a failed open or info
  // read.
  if (ioctl(fd.get(), request, &whole) != 0) return errno;
  return 0;
}

}  // namespace valt::mtd
