// Taking lock files: all files of a mask at once, in table order, retried
// every 50 ms until the wait is over, readers and writers that have to wait
// taking turns through the files' gates (lock/lock_gates.h).
#include <fcntl.h>
#include <sys/file.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <array>
#include <chrono>
#include <cstddef>

#include "base/lock_wait.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "lock/lock_gates.h"
#include "lock/lock_table.h"

namespace valt::lock {
namespace {

constexpr char kUnit[] = "file_lock";

// The wait is counted in tries 50 ms apart, however long each takes.
constexpr std::chrono::milliseconds kTryInterval(50);

bool IsShared(int operation) { return (operation & LOCK_SH) != 0; }

// Only a shared or an exclusive lock, blocking or not, takes a lock; any
// other operation (an unlock among them) would "succeed" holding nothing.
bool IsLockOperation(int operation) {
  const int kind = operation & ~LOCK_NB;
  return kind == LOCK_SH || kind == LOCK_EX;
}

// One attempt at the files of a mask. It remembers exactly what it took, a
// file it opened and locked or a count it raised on a file held before, and
// gives back just that unless committed: a failed attempt never touches a
// reference its caller already had.
class Attempt {
 public:
  enum class Outcome { kLocked, kBusy, kUpgrade };

  Attempt(const LockDir& dir, int operation) : dir_(dir), operation_(operation) {}
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() { GiveBack(); }

  Outcome Run(int bits) {
    int locked_bits = 0;
    for (LockEntry& entry : VALTLockTable()) {
      if ((entry.bit & bits) == 0) continue;
      if (entry.held->held()) {
        // A shared lock is never upgraded: another holder of the file could
        // be upgrading too, and neither would ever get it.
        if (IsShared(entry.held->mode) && !IsShared(operation_)) return Outcome::kUpgrade;
        Raise(*entry.held);
      } else {
        UniqueFd file = OpenLockFile(dir_, entry, O_RDONLY);
        // A lock file that cannot be opened stays unlocked; the attempt fails
        // when every other file has been tried.
        if (!file) continue;
        if (Flock(file.get(), operation_) != 0) return Outcome::kBusy;
        Take(*entry.held, file.release());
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
        taken.file->Unlock();
      } else {
        --taken.file->count;
      }
    }
  }

 private:
  struct Taken {
    HeldLockFile* file;
    bool opened;  // opened and locked by this attempt, else only its count raised
  };

  void Raise(HeldLockFile& file) {
    ++file.count;
    taken_[taken_count_++] = {&file, false};
  }

  void Take(HeldLockFile& file, int fd) {
    file.Take(fd, operation_);
    taken_[taken_count_++] = {&file, true};
  }

  const LockDir& dir_;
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
    const valt::lock::LockDir dir = valt::lock::CheckLockDir();
    if (!dir) return -1;

    // Turns with the other side, unless this process holds a lock file
    // already: whoever it would give way to may be waiting for what it holds.
    const bool gated = !valt::HoldsAnyLockFile();
    valt::lock::LockGates gates(dir, bits, operation);

    // A wait of 0 makes exactly one try, a negative one none.
    for (valt::LockWait wait =
             valt::LockWait::Counted(std::chrono::seconds(seconds), valt::lock::kTryInterval);
         wait.NextTry();) {
      // The last try looks at no gate: a request never fails for them alone.
      if (gated && !wait.LastTry() && !gates.MayTry()) continue;
      Attempt attempt(dir, operation);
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
      // Whatever this attempt got is given back before the pause, so that a
      // process waiting for it meanwhile can go on.
      attempt.GiveBack();
      if (gated && !wait.LastTry()) gates.Wait();
    }
    return valt::Fail(ERR_LOCK_FAILED, valt::lock::kUnit, __LINE__);
  });
}

}  // extern "C"
