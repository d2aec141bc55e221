// A fuzz input as a database file: an anonymous in-memory file that the
// database layer opens by its /proc path, so no run leaves a file behind;
// while it exists, the database library's error printing goes nowhere.
#ifndef VALT_FUZZ_BDB_FUZZ_FILE_H_
#define VALT_FUZZ_BDB_FUZZ_FILE_H_

#include <sys/mman.h>
#include <unistd.h>
#include <valt/db.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace valt::fuzz {

// The database library prints a line on the standard error stream for nearly
// every damaged file (the 1.85 interface has no call to stop it), so a fuzzer
// that feeds it damaged files by the million would print little else. While
// this lives the stream is /dev/null; libFuzzer and the sanitizers report
// through handles of their own, so findings still show.
class QuietLibraryErrors {
 public:
  QuietLibraryErrors() : saved_(stderr) {
    static FILE* const null_stream = std::fopen("/dev/null", "we");
    if (null_stream != nullptr) stderr = null_stream;
  }
  ~QuietLibraryErrors() { stderr = saved_; }
  QuietLibraryErrors(const QuietLibraryErrors&) = delete;
  QuietLibraryErrors& operator=(const QuietLibraryErrors&) = delete;

 private:
  FILE* const saved_;
};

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
  QuietLibraryErrors quiet_;
  int fd_;
};

// Walks at most max_reads records from the first one on and hands each to
// visit(read, key, key_len, value, value_len); the copies are freed at the end.
template <typename Visit>
void WalkForward(VALTBDB* db, int max_reads, Visit&& visit) {
  void* key = nullptr;
  int key_len = 0;
  void* value = nullptr;
  int value_len = 0;
  VALTBDbCursorSetType(db, VALT_BDB_CURSOR_FIRST);
  for (int read = 0; read < max_reads; ++read) {
    if (VALTBDbCursorGet(db, 0, &key, &key_len, &value, &value_len) != 0) break;
    if (read == 0) VALTBDbCursorSetType(db, VALT_BDB_CURSOR_NEXT);
    visit(read, key, key_len, value, value_len);
  }
  VALTBDbFree(key);
  VALTBDbFree(value);
}

}  // namespace valt::fuzz

// The library itself leaks its cache region when it refuses some malformed
// files; only leaks of our own code are findings.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }

#endif  // VALT_FUZZ_BDB_FUZZ_FILE_H_
