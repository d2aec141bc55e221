// Advisory flock locks taken with a bounded wait. Every lock of the system is
// tried without blocking (LOCK_NB) and tried again after a pause, so that no
// caller ever hangs on a holder that does not let go; each caller says how
// long it waits and how long it pauses between tries.
#ifndef VALT_BASE_LOCK_WAIT_H_
#define VALT_BASE_LOCK_WAIT_H_

#include <chrono>
#include <cstdint>

namespace valt {

// flock(2) on the descriptor, tried again when a signal cuts it short: 0, or
// -1 with errno set.
int Flock(int fd, int operation);

// The tries of one wait for a lock: the first at once, each later one after
// a pause. Used as `for (LockWait wait = ...; wait.NextTry();) { try once }`.
class LockWait {
 public:
  // A wait counted in pauses: wait / pause + 1 tries, exactly one for a wait
  // shorter than a pause (0 among them) and none for a negative wait. The
  // number of tries is the same however long each takes.
  static LockWait Counted(std::chrono::nanoseconds wait, std::chrono::nanoseconds pause);

  // A wait on the steady clock: a first try at once, then a try after each
  // pause as long as the deadline (now + wait) has not passed. The time the
  // tries themselves take counts too.
  static LockWait UntilDeadline(std::chrono::nanoseconds wait, std::chrono::nanoseconds pause);

  // True when a try is due; it pauses first unless this is the first try or
  // the try RetryAtOnce asked for. False when the wait is over; a counted
  // wait takes no pause after its last try.
  bool NextTry();

  // True during the last try of a counted wait, or during a try of a clock
  // wait after which no pause fits before the deadline.
  bool LastTry() const;

  // The next try comes without a pause (for a caller whose file was replaced
  // while it waited); the wait's bound still holds.
  void RetryAtOnce() { pause_next_ = false; }

 private:
  LockWait(std::chrono::nanoseconds pause, std::int64_t tries,
           std::chrono::steady_clock::time_point deadline, bool by_clock)
      : pause_(pause), tries_left_(tries), deadline_(deadline), by_clock_(by_clock) {}

  std::chrono::nanoseconds pause_;
  // The tries to come of a counted wait; 1 for a clock wait until its first.
  std::int64_t tries_left_;
  std::chrono::steady_clock::time_point deadline_;  // a clock wait's end
  bool by_clock_;
  bool pause_next_ = false;
};

// How a wait for a lock ended.
enum class FlockResult {
  kLocked,  // the lock is held
  kBusy,    // another holder kept it for the whole wait (errno EWOULDBLOCK)
  kFailed,  // flock refused for another reason (errno set)
};

// Locks the descriptor with operation (LOCK_SH or LOCK_EX, with LOCK_NB),
// trying as the wait says.
FlockResult FlockWithin(int fd, int operation, LockWait& wait);

}  // namespace valt

#endif  // VALT_BASE_LOCK_WAIT_H_
