// A fuzz input as a database file: an anonymous in-memory file that the
// database layer opens by its /proc path, so no run leaves a file behind.
#ifndef VALT_FUZZ_BDB_FUZZ_FILE_H_
#define VALT_FUZZ_BDB_FUZZ_FILE_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace valt::fuzz {

class BdbFuzzFile {
 public:
  BdbFuzzFile(const uint8_t* data, size_t size) : fd_(memfd_create("bdb_fuzz", MFD_CLOEXEC)) {
    size_t done = 0;
    while (fd_ >= 0 && done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ~BdbFuzzFile() {
    if (fd_ >= 0) close(fd_);
  }
  BdbFuzzFile(const BdbFuzzFile&) = delete;
  BdbFuzzFile& operator=(const BdbFuzzFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace valt::fuzz

// The library itself leaks its cache region when it refuses some malformed
// files; only leaks of our own code are findings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }

#endif  // VALT_FUZZ_BDB_FUZZ_FILE_H_
