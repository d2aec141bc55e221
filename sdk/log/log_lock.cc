// Opening and locking a log. Writers and the trimming serialise on an
// exclusive flock of the log file itself; a trimming replaces the file while
// it holds the lock, so a waiter checks that it locked the file the path
// names.
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>

#include "base/lock_wait.h"
#include "base/pause.h"
#include "log/log_file.h"

namespace valt::log {
namespace {

// The lock is waited for about ten seconds, tried every millisecond, so that
// writers that keep a log busy all get their turn long before that.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(1);

// True while the path names the open file. A trimming renames its copy over
// the log while it holds the lock, so a process that waited for the lock
// then holds a file that is no longer the log.
bool StillAtPath(const char* path, const struct stat& opened) {
  struct stat now;
  return ::lstat(path, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

}  // namespace

LockOutcome LockLog(const char* path, int flags, RegularFile* log) {
  LockWait wait = LockWait::UntilDeadline(kLockWait, kLockPoll);
  while (FlockWithin(log->fd.get(), LOCK_EX | LOCK_NB, wait) == FlockResult::kLocked) {
    if (StillAtPath(path, log->st)) return LockOutcome::kHeld;
    *log = OpenLog(path, flags);
    if (!log->fd) return LockOutcome::kReopenFailed;
    // The new file is tried at once.
    wait.RetryAtOnce();
  }
  return LockOutcome::kNotHeld;
}

RegularFile OpenLog(const char* path, int flags) {
  for (int attempt = 1;; ++attempt) {
    RegularFile log = OpenUnshared(path, flags, kLogMode);
    if (log.fd || attempt == kOpenTries) return log;
    Pause(kRetryPause);
  }
}

}  // namespace valt::log
