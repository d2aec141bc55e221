// Taking and releasing one lock file through VLIBFileLock/VLIBFileUnlock
// against the bare system calls for the same lock (open, flock, flock LOCK_UN,
// close), in one process, uncontended. The difference is the SDK's own work:
// the lock directory check before every lock and the table.
//
// The benchmark works in a private "/tmp" (a mount namespace of its own, so it
// needs root) and never touches the machine's "/tmp/lock".
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>
#include <valt/lock.h>

namespace {

bool PrivateTmp() {
  static const bool ready = unshare(CLONE_NEWNS) == 0 &&
                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0 &&
                            VLIBFileLockCheckDir() == 0;
  return ready;
}

void BM_ValtLockUnlock(benchmark::State& state) {
  if (!PrivateTmp()) return state.SkipWithError("needs root for a private /tmp");
  for (auto _ : state) {
    if (VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, VALT_LOCK_WAIT) != 0) {
      return state.SkipWithError("lock failed");
    }
    VLIBFileUnlock(VALT_LOCK_VALTINFO);
  }
}
BENCHMARK(BM_ValtLockUnlock);

// A nested lock of a file the process already holds: only counted.
void BM_ValtNestedLockUnlock(benchmark::State& state) {
  if (!PrivateTmp()) return state.SkipWithError("needs root for a private /tmp");
  VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, VALT_LOCK_WAIT);
  for (auto _ : state) {
    VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, VALT_LOCK_WAIT);
    VLIBFileUnlock(VALT_LOCK_VALTINFO);
  }
  VLIBFileUnlock(VALT_LOCK_VALTINFO);
}
BENCHMARK(BM_ValtNestedLockUnlock);

void BM_SyscallFlockUnlock(benchmark::State& state) {
  if (!PrivateTmp()) return state.SkipWithError("needs root for a private /tmp");
  for (auto _ : state) {
    const int fd = open("/tmp/lock/lock_valtinfo", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return state.SkipWithError("lock failed");
    flock(fd, LOCK_UN);
    close(fd);
  }
}
BENCHMARK(BM_SyscallFlockUnlock);

}  // namespace
