// The FIS directory reader over arbitrary partition contents: counting and
// copying agree, the count is that of the whole entries before the first end
// mark, a buffer of exactly 256 bytes per entry holds them and one byte less
// does not, and a directory without an end mark is refused.
#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>
#include <valt/mtd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reader's failures are expected here; keep them out of the system log.
const int kQuiet = setlogmask(LOG_MASK(LOG_EMERG));

void Check(bool ok) {
  if (!ok) std::abort();
}

// Whole entries before the first end mark; -1 when no whole entry is one.
int ExpectedCount(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + VALT_FIS_ENTRY_SIZE <= size; i += VALT_FIS_ENTRY_SIZE) {
    if (data[i] == 0xFF) return static_cast<int>(i / VALT_FIS_ENTRY_SIZE);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kQuiet;
  if (size > size_t{64} * VALT_FIS_ENTRY_SIZE) return 0;
  const int fd = memfd_create("fis-directory", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(size == 0 || write(fd, data, size) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const int expected = ExpectedCount(data, size);
  int used = -7;
  const int count = VALTMTDGetPartitionInfo(path.c_str(), nullptr, 0, &used);
  Check(count == expected);
  if (count >= 0) {
    Check(used == count * VALT_FIS_ENTRY_SIZE);
    std::vector<FISENTRY> entries(count + 1);
    int copied_bytes = -7;
    const int exact = count == 0 ? VALT_FIS_ENTRY_SIZE : used;
    Check(VALTMTDGetPartitionInfo(path.c_str(), entries.data(), exact, &copied_bytes) == count);
    Check(copied_bytes == used);
    Check(used == 0 || std::memcmp(entries.data(), data, used) == 0);
    if (count > 0) {
      int short_used = -7;
      Check(VALTMTDGetPartitionInfo(path.c_str(), entries.data(), used - 1, &short_used) == -1);
    }
  } else {
    std::vector<FISENTRY> entries(size / VALT_FIS_ENTRY_SIZE + 1);
    Check(VALTMTDGetPartitionInfo(path.c_str(), entries.data(),
                                  static_cast<int>(entries.size() * VALT_FIS_ENTRY_SIZE),
                                  &used) == -1);
  }
  close(fd);
  return 0;
}
