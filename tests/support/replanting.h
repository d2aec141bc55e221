// Another user of the device who keeps planting while root's calls run: a
// child process of that user's that runs one round of planting after another
// until it is stopped, the way a shell user races root in a shared folder.
#ifndef VALT_TESTS_SUPPORT_REPLANTING_H_
#define VALT_TESTS_SUPPORT_REPLANTING_H_

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "tests/support/planted.h"

namespace valt::test {

class Replanting {
 public:
  // Starts round() in a loop as the user (and group) id; returns once the
  // first round is done, so that what it plants is there before the caller
  // goes on.
  Replanting(uid_t id, std::function<void()> round) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      if (!BecomeUser(id)) ::_exit(2);
      round();
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      ::close(ready[1]);
      for (;;) round();
    }
    ::close(ready[1]);
    char byte = 0;
    while (child_ > 0 && ::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
  }
  ~Replanting() { Stop(); }
  Replanting(const Replanting&) = delete;
  Replanting& operator=(const Replanting&) = delete;

  // Whether the planting runs.
  bool running() const { return child_ > 0; }

  // Ends the planting; what it planted last stays. True when it was still
  // planting until then.
  bool Stop() {
    if (child_ <= 0) return false;
    ::kill(child_, SIGKILL);
    int status = 0;
    while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t child_ = -1;
};

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_REPLANTING_H_
