// Taking lock files: all files of a mask at once, in table order, retried
// every 50 ms until the wait is over.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "lock/lock_table.h"

namespace valt::lock {
namespace {

constexpr char kUnit[] = "file_lock";

// The wait is counted in steps of 10 ms, one try every 5 steps.
constexpr std::int64_t kStepsPerSecond = 100;
constexpr std::int64_t kStepsPerTry = 5;
constexpr long kTryIntervalNs = 50'000'000;

bool IsShared(int operation) { return (operation & LOCK_SH) != 0; }

// Only a shared or an exclusive lock, blocking or not, takes a lock; any
// other operation (an unlock among them) would "succeed" holding nothing.
bool IsLockOperation(int operation) {
  const int kind = operation & ~LOCK_NB;
  return kind == LOCK_SH || kind == LOCK_EX;
}

void SleepBetweenTries() {
  timespec left = {0, kTryIntervalNs};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// One attempt at the files of a mask. It remembers exactly what it took, a
// file it opened and locked or a count it raised on a file held before, and
// gives back just that unless committed: a failed attempt never touches a
// reference its caller already had.
class Attempt {
 public:
  enum class Outcome { kLocked, kBusy, kUpgrade };

  Attempt(int dir_fd, int operation) : dir_fd_(dir_fd), operation_(operation) {}
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() { GiveBack(); }

  Outcome Run(int bits) {
    int locked_bits = 0;
    for (LockEntry& entry : VALTLockTable()) {
      if ((entry.bit & bits) == 0) continue;
      if (entry.fd >= 0) {
        // A shared lock is never upgraded: another holder of the file could
        // be upgrading too, and neither would ever get it.
        if (IsShared(entry.mode) && !IsShared(operation_)) return Outcome::kUpgrade;
        Raise(entry);
      } else {
        UniqueFd file = OpenLockFile(dir_fd_, entry, O_RDONLY);
        // A lock file that cannot be opened stays unlocked; the attempt fails
        // when every other file has been tried.
        if (!file) continue;
        if (RetryOnEintr([&] { return ::flock(file.get(), operation_); }) != 0) {
          return Outcome::kBusy;
        }
        Take(entry, file.release());
      }
      locked_bits |= entry.bit;
    }
    return locked_bits == bits ? Outcome::kLocked : Outcome::kBusy;
  }

  void Commit() { taken_count_ = 0; }

  // Latest first, so that the table is left exactly as found.
  void GiveBack() {
    while (taken_count_ > 0) {
      const Taken& taken = taken_[--taken_count_];
      if (taken.opened) {
        ReleaseEntry(*taken.entry);
      } else {
        --taken.entry->count;
      }
    }
  }

 private:
  struct Taken {
    LockEntry* entry;
    bool opened;  // opened and locked by this attempt, else only its count raised
  };

  void Raise(LockEntry& entry) {
    ++entry.count;
    taken_[taken_count_++] = {&entry, false};
  }

  void Take(LockEntry& entry, int fd) {
    entry.fd = fd;
    entry.count = 1;
    entry.mode = operation_;
    taken_[taken_count_++] = {&entry, true};
  }

  const int dir_fd_;
  const int operation_;
  std::array<Taken, kLockFileCount> taken_{};
  std::size_t taken_count_ = 0;
};

}  // namespace
}  // namespace valt::lock

extern "C" {

VALT_API int VLIBFileLock(int mask, int seconds) noexcept {
  return valt::Guarded(valt::lock::kUnit, -1, [&] {
    using valt::lock::Attempt;
    const int operation = mask & VALT_LOCK_OPERATION_MASK;
    const int bits = mask & ~VALT_LOCK_OPERATION_MASK;
    if (!valt::lock::IsLockOperation(operation)) {
      return valt::Fail(ERR_BAD_PARAMETER, valt::lock::kUnit, __LINE__);
    }
    const valt::UniqueFd dir = valt::lock::CheckLockDir();
    if (!dir) return -1;

    // 64 bits: a wait near INT_MAX seconds must not overflow.
    const std::int64_t limit = std::int64_t{seconds} * valt::lock::kStepsPerSecond;
    for (std::int64_t elapsed = 0; elapsed <= limit; elapsed += valt::lock::kStepsPerTry) {
      Attempt attempt(dir.get(), operation);
      switch (attempt.Run(bits)) {
        case Attempt::Outcome::kLocked:
          attempt.Commit();
          return 0;
        case Attempt::Outcome::kUpgrade:
          attempt.GiveBack();
          return valt::Fail(ERR_LOCK_FAILED, valt::lock::kUnit, __LINE__);
        case Attempt::Outcome::kBusy:
          break;
      }
      // Whatever this attempt got is given back before the sleep, so that a
      // process waiting for it meanwhile can go on.
      attempt.GiveBack();
      // No sleep after the last try (a wait of 0 makes exactly one).
      if (elapsed + valt::lock::kStepsPerTry > limit) break;
      valt::lock::SleepBetweenTries();
    }
    return valt::Fail(ERR_LOCK_FAILED, valt::lock::kUnit, __LINE__);
  });
}

}  // extern "C"
