// A test file system of one file, "db", whose reads and writes go through to
// a backing file until the test makes them fail with an errno of its choice:
// the failures a device's storage can give (EIO, EINTR, EROFS) on demand.
#ifndef VALT_TESTS_SUPPORT_FAULTY_FS_H_
#define VALT_TESTS_SUPPORT_FAULTY_FS_H_

#include <sys/types.h>

#include <string>

namespace valt::test {

class FaultyFs {
 public:
  // Serves backing_path as mountpoint/db from a child process. Mount only
  // inside a private mount namespace.
  FaultyFs(const std::string& backing_path, const std::string& mountpoint);
  ~FaultyFs();
  FaultyFs(const FaultyFs&) = delete;
  FaultyFs& operator=(const FaultyFs&) = delete;

  bool mounted() const { return server_ > 0; }
  std::string path() const { return mountpoint_ + "/db"; }
  // Every later read (or write and fsync) fails with err; 0 lets them through.
  void FailReads(int err);
  void FailWrites(int err);

 private:
  struct Faults;
  std::string mountpoint_;
  Faults* faults_ = nullptr;  // shared with the server
  pid_t server_ = -1;
};

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_FAULTY_FS_H_
