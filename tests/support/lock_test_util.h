// Helpers for the lock tests: other processes that hold or probe locks, a
// private "/tmp" to plant things in, and views of what a process has open.
#ifndef VALT_TESTS_SUPPORT_LOCK_TEST_UTIL_H_
#define VALT_TESTS_SUPPORT_LOCK_TEST_UTIL_H_

#include <sys/types.h>

#include <functional>
#include <string>

namespace valt::test {

// A forked child running fn; a test failure in it makes its exit status 1.
class Child {
 public:
  explicit Child(const std::function<void()>& fn);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running();
  // True when the child ended without a test failure.
  bool Wait();

 private:
  pid_t pid_ = -1;
};

// Runs fn in a forked child and waits for it; a failure in the child fails
// the calling test too.
void RunInChild(const std::function<void()>& fn);

// Runs fn in count forked children that all start it at the same moment, and
// waits for them; a failure in any child fails the calling test too.
void RunInChildren(int count, const std::function<void()>& fn);

// Runs fn in a forked child with its own empty "/tmp" (a private mount
// namespace over a fresh tmpfs), where it may remove or plant anything under
// "/tmp/lock" without touching the device's or the host's.
void RunInFreshTmp(const std::function<void()>& fn);

// VLIBFileLock(mask, 0) in another process that holds nothing else: 0 or -1.
int LockElsewhere(int mask);

// The lock files this process has open, by name, sorted, space-separated.
std::string OpenLockFiles();

// Another process that takes a lock and holds it until Release or the end of
// the holder's life.
class LockHolder {
 public:
  explicit LockHolder(int mask);
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The other process's VLIBFileLock result.
  int result() const { return result_; }
  // Ends the other process, which lets its locks go.
  void Release();

 private:
  pid_t pid_ = -1;
  int result_ = -1;
};

// Another process that holds an exclusive flock of the file at path (made
// when missing, its folder too) from the moment the constructor returns, for
// hold_ms, and then ends.
class FlockHolder {
 public:
  FlockHolder(const std::string& path, int hold_ms);
  ~FlockHolder();
  FlockHolder(const FlockHolder&) = delete;
  FlockHolder& operator=(const FlockHolder&) = delete;

  // Waits for the holder's end: true when it took the lock and held it the
  // whole time.
  bool Wait();

 private:
  pid_t pid_ = -1;
};

// Watches "/tmp/lock" for opens of its files by any process.
class OpenWatch {
 public:
  OpenWatch();
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Opens of the named file seen since the last call, waiting up to
  // timeout_ms for the first one (0: only what has already happened).
  int Opens(const std::string& name, int timeout_ms = 0);

 private:
  int fd_ = -1;
};

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_LOCK_TEST_UTIL_H_
