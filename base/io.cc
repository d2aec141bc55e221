/*
 * Loops write and read until every byte has moved, retrying calls cut short by EINTR.
 */
#include "base/io.h"

#include <unistd.h>

#include <cerrno>

#include "base/fd.h"

namespace valt {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, data.data(), data.size()); });
    if (n <= 0) {
      // A zero-byte write would loop forever, so it is treated as a failure, with EIO set for the
      // caller.
      if (n == 0) errno = EIO;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

ssize_t ReadFull(int fd, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd, buffer + done, count - done); });
    if (n < 0) return -1;
    // At end of file the short count is returned: for example, 3 when 10 were asked for.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace valt
