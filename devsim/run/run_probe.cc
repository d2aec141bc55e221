// A small program for the tests of "devsim run": asks the device what a
// program on it would ask and prints the answers, one line each.
//   probe syslog PRIORITY TEXT   sends TEXT with syslog(3) as "probe" (PRIORITY a number)
//   probe flash-type             system call 0x900191: "result R errno E type T"
//   probe mtd-buffer ARG         system call 0x900195: "result R errno E"
//   probe uptime                 sysinfo: "uptime U"
//   probe erase DEVICE           MEMERASE of the first erase block: "erase R E"
//   probe read DEVICE            reads 16 bytes at 0: "read R E XX" (XX the first byte)
//   probe write DEVICE           writes 16 zero bytes at 0: "write R E"
//   probe msys DEVICE            the M-Systems requests on DEVICE: format 967,
//                                table {10,20,...,80} units, then read the table
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void PrintResult(const char* what, long result, int error) {
  std::printf("%s %ld %s\n", what, result, result == 0 ? "-" : strerrorname_np(error));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "syslog" && argc == 4) {
    openlog("probe", 0, LOG_USER);
    syslog(std::atoi(argv[2]), "%s", argv[3]);
    return 0;
  }
  if (command == "flash-type") {
    int type = -1;
    const long result = syscall(0x900191, &type);
    const int error = errno;
    std::printf("result %ld errno %s type %d\n", result, result == 0 ? "-" : strerrorname_np(error),
                type);
    return 0;
  }
  if (command == "mtd-buffer" && argc == 3) {
    const long result = syscall(0x900195, std::atol(argv[2]));
    const int error = errno;
    std::printf("result %ld errno %s\n", result, result == 0 ? "-" : strerrorname_np(error));
    return 0;
  }
  if (command == "uptime") {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 1;
    std::printf("uptime %ld\n", info.uptime);
    return 0;
  }
  if ((command == "erase" || command == "read" || command == "write") && argc == 3) {
    const int fd = open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    if (command == "erase") {
      mtd_info_user info{};
      erase_info_user block{0, 0};
      long result = ioctl(fd, MEMGETINFO, &info);
      block.length = info.erasesize;
      if (result == 0) result = ioctl(fd, MEMERASE, &block);
      PrintResult("erase", result, errno);
    } else if (command == "read") {
      unsigned char bytes[16] = {};
      const long result = pread(fd, bytes, sizeof bytes, 0);
      std::printf("read %ld %s %02x\n", result, result >= 0 ? "-" : strerrorname_np(errno),
                  bytes[0]);
    } else {
      const unsigned char bytes[16] = {};
      const long result = pwrite(fd, bytes, sizeof bytes, 0);
      std::printf("write %ld %s\n", result, result >= 0 ? "-" : strerrorname_np(errno));
    }
    close(fd);
    return 0;
  }
  if (command == "msys" && argc == 3) {
    const int fd = open(argv[2], O_RDWR | O_CLOEXEC);
    if (fd < 0) return 1;
    long result = ioctl(fd, 0x40044D18, 967);
    PrintResult("format", result, errno);
    uint32_t units[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    result = ioctl(fd, 0x40044D19, units);
    PrintResult("set", result, errno);
    uint32_t pairs[16] = {};
    result = ioctl(fd, 0x80044D1A, pairs);
    PrintResult("get", result, errno);
    for (uint32_t value : pairs) std::printf(" %u", value);
    std::printf("\n");
    close(fd);
    return 0;
  }
  std::fprintf(stderr,
               "usage: probe syslog|flash-type|mtd-buffer|uptime|erase|read|write|msys ...\n");
  return 2;
}
