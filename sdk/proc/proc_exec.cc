// Running another program in a clean child process and waiting for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/lock.h>
#include <valt/proc.h>

#include <cerrno>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "proc_exec";

// The status of a child whose program could not be executed (exit(-1)).
constexpr int kExecFailedStatus = 255;

// Takes SA_NOCLDWAIT off SIGCHLD for its lifetime, so that the child can be
// waited for, and puts the flag back afterwards. The handler and every other
// flag stay as the caller set them.
class ScopedWaitableChildren {
 public:
  ScopedWaitableChildren() {
    struct sigaction action = {};
    if (sigaction(SIGCHLD, nullptr, &action) != 0) return;
    had_nocldwait_ = (action.sa_flags & SA_NOCLDWAIT) != 0;
    action.sa_flags &= ~SA_NOCLDWAIT;
    sigaction(SIGCHLD, &action, nullptr);
  }
  ~ScopedWaitableChildren() {
    if (!had_nocldwait_) return;
    struct sigaction action = {};
    if (sigaction(SIGCHLD, nullptr, &action) != 0) return;
    action.sa_flags |= SA_NOCLDWAIT;
    sigaction(SIGCHLD, &action, nullptr);
  }
  ScopedWaitableChildren(const ScopedWaitableChildren&) = delete;
  ScopedWaitableChildren& operator=(const ScopedWaitableChildren&) = delete;

 private:
  bool had_nocldwait_ = false;
};

// The child's side: never returns. Only async-signal-safe calls, apart from
// the lock table's closes, which touch nothing but this process's own table.
[[noreturn]] void RunChild(const char* path, char* const argv[]) {
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    // When a standard stream was closed the open took its number: keep it.
    if (null_fd > STDERR_FILENO) close(null_fd);
  }
  VLIBFileLockCloseAll();
  setsid();
  if (chdir("/") != 0) _exit(kExecFailedStatus);
  char* const empty_environment[] = {nullptr};
  execve(path, argv, empty_environment);
  // _exit: the parent's stdio buffers and exit handlers are not the child's.
  _exit(kExecFailedStatus);
}

}  // namespace

extern "C" {

VALT_API int VLIBProcExec(const char* szPath, const char* a1, const char* a2, const char* a3,
                          const char* a4) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szPath == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // argv[0] is the path itself; the arguments end at the first null one.
    const char* argv[6] = {szPath, a1, a2, a3, a4, nullptr};

    ScopedWaitableChildren waitable;
    const pid_t child = fork();
    if (child < 0) return valt::Fail(ERR_EXEC_FAILED, kUnit, __LINE__);
    if (child == 0) RunChild(szPath, const_cast<char* const*>(argv));

    int status = 0;
    // A lost status (ECHILD: reaped elsewhere, or SIGCHLD ignored) is no success.
    if (valt::RetryOnEintr([&] { return waitpid(child, &status, 0); }) != child) {
      return valt::Fail(ERR_EXEC_FAILED, kUnit, __LINE__);
    }
    if (!WIFEXITED(status)) return valt::Fail(ERR_EXEC_FAILED, kUnit, __LINE__);
    return WEXITSTATUS(status);
  });
}

}  // extern "C"
