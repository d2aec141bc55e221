/*
 * Runs test code and lock holders in forked processes and reports back. Child turns a function's
 * gtest failures into exit status 1, and RunInChild, RunInChildren and RunInFreshTmp build on it.
 * LockElsewhere, LockHolder and FlockHolder take locks in a child; the holders send one byte over
 * a pipe once the lock is taken or refused. OpenLockFiles reads this process's descriptors from
 * /proc, and OpenWatch counts opens in the lock folder through inotify.
 */
#include "tests/support/lock_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/lock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace valt::test {
namespace {

// Forks with the output flushed, so that the child does not repeat it.
pid_t Fork() {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  return pid;
}

int WaitExitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal gives 128 plus the signal's number, as a shell does: SIGKILL gives
  // 137, never 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

Child::Child(const std::function<void()>& fn) : pid_(Fork()) {
  if (pid_ == 0) {
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit skips the copies of the parent's destructors and exit handlers; an ASSERT that returns
    // early from fn still reaches this line.
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
}

Child::~Child() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExitStatus(pid_);
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  // With WNOHANG, waitid leaves si_pid at 0 while the child has not ended, and that is what makes
  // Running true.
  siginfo_t info = {};
  // WNOWAIT: an ended child stays to be reaped by Wait.
  return waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

bool Child::Wait() {
  if (pid_ <= 0) return false;
  // The pid is cleared first, so the destructor neither kills nor waits for a child already
  // reaped.
  const int status = WaitExitStatus(std::exchange(pid_, -1));
  return status == 0;
}

void RunInChild(const std::function<void()>& fn) {
  if (!Child(fn).Wait()) ADD_FAILURE() << "a child process failed (its failures are shown above)";
}

void RunInChildren(int count, const std::function<void()>& fn) {
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<std::unique_ptr<Child>> children;
  children.reserve(count);
  for (int i = 0; i < count; ++i) {
    children.push_back(std::make_unique<Child>([&] {
      // Every child closes its own copy of the write end; read sees end-of-file only once the
      // parent and all children have closed theirs.
      close(start[1]);
      char c;
      // All go when the parent closes the pipe.
      ASSERT_EQ(read(start[0], &c, 1), 0);
      fn();
    }));
  }
  close(start[0]);
  close(start[1]);
  for (auto& child : children) {
    if (!child->Wait()) ADD_FAILURE() << "a child process failed (its failures are shown above)";
  }
}

void RunInFreshTmp(const std::function<void()>& fn) {
  RunInChild([&] {
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // Making every mount private keeps the tmpfs below from showing up outside the child's
    // namespace.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777"), 0) << std::strerror(errno);
    fn();
  });
}

int LockElsewhere(int mask) {
  const pid_t pid = Fork();
  if (pid == 0) {
    VLIBFileLockCloseAll();
    _exit(VLIBFileLock(mask, 0) == 0 ? 0 : 1);
  }
  return pid > 0 && WaitExitStatus(pid) == 0 ? 0 : -1;
}

std::string OpenLockFiles() {
  const std::string fds = "/proc/self/fd";
  std::vector<std::string> names;
  if (DIR* dir = opendir(fds.c_str())) {
    while (dirent* e = readdir(dir)) {
      char target[PATH_MAX];
      const std::string link = fds + "/" + e->d_name;
      // readlink adds no terminating null, so the length n builds the string, with one byte kept
      // spare.
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string path(target, n);
      // sizeof on the macro's string literal counts its null, hence the minus one when the prefix
      // is cut off.
      if (path.starts_with(VALT_LOCK_DIR)) names.push_back(path.substr(sizeof VALT_LOCK_DIR - 1));
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& n : names) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

LockHolder::LockHolder(int mask) {
  int ready[2];
  if (pipe(ready) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = Fork();
  if (pid_ == 0) {
    close(ready[0]);
    VLIBFileLockCloseAll();
    const char result = VLIBFileLock(mask, 0) == 0 ? '0' : '1';
    if (write(ready[1], &result, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char result = '1';
  // result_ stays -1 when fork failed, when the child died before answering, or when the lock was
  // refused.
  if (pid_ > 0 && read(ready[0], &result, 1) == 1 && result == '0') result_ = 0;
  close(ready[0]);
}

void LockHolder::Release() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExitStatus(pid_);
  pid_ = -1;
}

FlockHolder::FlockHolder(const std::string& path, int hold_ms) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  pid_ = Fork();
  if (pid_ == 0) {
    close(ready[0]);
    mkdir(std::filesystem::path(path).parent_path().c_str(), 0755);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The byte goes out only after flock succeeds, so the constructor returns with the lock held.
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    // Ending the process closes fd, which lets the flock go.
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  if (pid_ > 0 && read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "no lock of " << path;
  close(ready[0]);
}

FlockHolder::~FlockHolder() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  WaitExitStatus(pid_);
}

bool FlockHolder::Wait() {
  if (pid_ <= 0) return false;
  return WaitExitStatus(std::exchange(pid_, -1)) == 0;
}

OpenWatch::OpenWatch() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  // Closes are watched too: the kernel merges an event into an identical one
  // still unread, and a close between two opens keeps them apart.
  if (fd_ < 0 || inotify_add_watch(fd_, VALT_LOCK_DIR, IN_OPEN | IN_CLOSE) < 0) {
    ADD_FAILURE() << "inotify: " << std::strerror(errno);
  }
}

OpenWatch::~OpenWatch() {
  if (fd_ >= 0) close(fd_);
}

int OpenWatch::Opens(const std::string& name, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int count = 0;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    // Events have variable length: each is the fixed header followed by len bytes of null-padded
    // name.
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name == event->name) ++count;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // Reads are non-blocking, so the loop drains until read returns nothing. It then returns the
    // count, or, with none yet, waits in poll for the time left. With timeout_ms 0, left is
    // already spent after the first drain, so only opens that have already happened count.
    if (n > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (count > 0 || left.count() <= 0) return count;
    pollfd p = {fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
}

}  // namespace valt::test
