/*
 * Checks that UserIsGuestSupport answers 0 only when the defaults file sets guestsupport to
 * exactly no, and that a process keeps its first answer. Each table case runs in a forked child so
 * that its cached value starts unset.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/user.h>

#include <cstdio>
#include <string>

#include "tests/support/device_files.h"

namespace {

constexpr char kDefaults[] = "/etc.defaults/valtinfo.conf";

// The answer of a fresh process: the setting is read once per process.
int AnswerOfNewProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(UserIsGuestSupport());
  int status = 0;
  // The child's exit status carries the 0 or 1 answer; -1 means the child did not exit normally.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(UserIsGuestSupport, IsOffOnlyForExactlyNo) {
  struct Case {
    const char* defaults;  // null: no file
    int result;
  };
  const Case cases[] = {
      {"guestsupport=\"no\"\n", 0},
      {"guestsupport=no\n", 0},
      {"guestsupport=\"No\"\n", 1},
      {"guestsupport=\"yes\"\n", 1},
      {"guestsupport=\"\"\n", 1},
      {"other=\"no\"\n", 1},
      {nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaults != nullptr ? c.defaults : "(no file)");
    if (c.defaults != nullptr) {
      valt::test::WriteDeviceFile(kDefaults, c.defaults);
    } else {
      std::remove(kDefaults);
    }
    EXPECT_EQ(AnswerOfNewProcess(), c.result);
  }
}

// Runs in the test process itself. The previous test queried only in children, so this process's
// cache is still unset and the second write must be ignored.
TEST(UserIsGuestSupport, KeepsItsFirstAnswerForTheProcess) {
  valt::test::WriteDeviceFile(kDefaults, "guestsupport=\"no\"\n");
  EXPECT_EQ(UserIsGuestSupport(), 0);
  valt::test::WriteDeviceFile(kDefaults, "guestsupport=\"yes\"\n");
  EXPECT_EQ(UserIsGuestSupport(), 0);
}

}  // namespace
