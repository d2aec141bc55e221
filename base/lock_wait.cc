/*
 * Implements the bounded lock wait. LockWait counts tries either as a fixed number or against a
 * steady-clock deadline, and FlockWithin spends them on flock calls, stopping early on any error
 * but EWOULDBLOCK.
 */
#include "base/lock_wait.h"

#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "base/fd.h"
#include "base/pause.h"

namespace valt {

int Flock(int fd, int operation) {
  return RetryOnEintr([&] { return ::flock(fd, operation); });
}

LockWait LockWait::Counted(std::chrono::nanoseconds wait, std::chrono::nanoseconds pause) {
  std::int64_t tries = 0;
  // A negative wait leaves tries at 0, so NextTry fails at once. For example, a 250µs wait with a
  // 100µs pause gives 250/100+1 = 3 tries.
  if (wait >= std::chrono::nanoseconds::zero()) {
    // Without a pause there is nothing to count the wait in: one try.
    tries = pause > std::chrono::nanoseconds::zero() ? wait / pause + 1 : 1;
  }
  return LockWait(pause, tries, {}, false);
}

LockWait LockWait::UntilDeadline(std::chrono::nanoseconds wait, std::chrono::nanoseconds pause) {
  // The first try is made whatever the wait.
  return LockWait(pause, 1, std::chrono::steady_clock::now() + wait, true);
}

bool LockWait::NextTry() {
  // The first call, or one after RetryAtOnce, skips the pause; every later call pauses first.
  const bool pause = std::exchange(pause_next_, true);
  if (by_clock_) {
    if (tries_left_ > 0) {
      tries_left_ = 0;
      return true;
    }
    if (pause) Pause(pause_);
    return std::chrono::steady_clock::now() < deadline_;
  }
  if (tries_left_ <= 0) return false;
  if (pause) Pause(pause_);
  --tries_left_;
  return true;
}

bool LockWait::LastTry() const {
  if (by_clock_) return std::chrono::steady_clock::now() + pause_ >= deadline_;
  return tries_left_ <= 0;
}

FlockResult FlockWithin(int fd, int operation, LockWait& wait) {
  while (wait.NextTry()) {
    if (Flock(fd, operation) == 0) return FlockResult::kLocked;
    if (errno != EWOULDBLOCK) return FlockResult::kFailed;
  }
  // The loop ends only when the tries run out, so errno is set to match kBusy even if no try was
  // made.
  errno = EWOULDBLOCK;
  return FlockResult::kBusy;
}

}  // namespace valt
