// A writer killed part way, for the tests of what the next writer does about
// what it left: the child's files may not grow past a limit, and its first
// write beyond ends it with SIGKILL, where a write of a temporary file stops.
#ifndef VALT_TESTS_SUPPORT_KILLED_AT_WRITE_H_
#define VALT_TESTS_SUPPORT_KILLED_AT_WRITE_H_

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace valt::test {

// Runs fn in a forked child whose files may hold at most limit bytes, and
// returns the signal that ended the child once it is gone (0: it ended by
// itself, -1: it could not be run). The SIGXFSZ of a write past the limit
// becomes a SIGKILL, which nothing in the child can catch or clean up after.
inline int KilledAtWrite(rlim_t limit, const std::function<void()>& fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct sigaction kill_on_limit = {};
    kill_on_limit.sa_handler = [](int) { raise(SIGKILL); };
    const struct rlimit files = {limit, limit};
    if (sigaction(SIGXFSZ, &kill_on_limit, nullptr) != 0 || setrlimit(RLIMIT_FSIZE, &files) != 0) {
      _exit(125);
    }
    fn();
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_KILLED_AT_WRITE_H_
