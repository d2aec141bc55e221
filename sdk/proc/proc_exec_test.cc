/*
 * Tests VLIBProcExec by running /bin/sh scripts as the child and reading back, through files in a
 * TempDir, what the child saw. They cover the returned exit status and the 255 from a program that
 * cannot be executed. They also cover failure when the child is killed or its status is lost.
 * Other tests check the child's state: an empty environment, the root directory, /dev/null streams
 * and its own session. They also check that the optional arguments end at the first null, and how
 * the SIGCHLD action is left after each call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/proc.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using valt::test::ReadFile;
using valt::test::TempDir;

// Runs a shell script through VLIBProcExec with the scratch directory as $1.
int RunScript(const TempDir& dir, const char* script) {
  // The script runs as sh -c script sh dir, so "sh" becomes $0 and the directory becomes $1 inside
  // the script.
  return VLIBProcExec("/bin/sh", "-c", script, "sh", dir.path().c_str());
}

// Sets the SIGCHLD action for one test and puts the old one back.
class ScopedSigchld {
 public:
  ScopedSigchld(void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    // The previous action goes into old_ for the destructor to restore.
    sigaction(SIGCHLD, &action, &old_);
  }
  ~ScopedSigchld() { sigaction(SIGCHLD, &old_, nullptr); }
  static struct sigaction Current() {
    struct sigaction action = {};
    sigaction(SIGCHLD, nullptr, &action);
    return action;
  }

 private:
  struct sigaction old_ = {};
};

// A handler that does nothing; its address shows whether the caller's handler was kept.
void CountingHandler(int) {}

TEST(ProcExec, ReturnsTheExitStatus) {
  const struct {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"exit 256", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", c.script, nullptr, nullptr), c.status);
  }
}

TEST(ProcExec, AProgramThatCannotRunExitsWith255) {
  TempDir dir;
  const std::string not_executable = dir.Write("plain", "#!/bin/sh\nexit 0\n", 0644);
  VLIBErrorSetEx(0, nullptr, 0);
  // A missing file and a file without execute permission both make execve fail in the child, which
  // exits 255. The parent itself succeeds, so the error state stays 0, and this 255 looks the same
  // as a program that exits 255.
  EXPECT_EQ(VLIBProcExec(dir.Path("missing").c_str(), nullptr, nullptr, nullptr, nullptr), 255);
  EXPECT_EQ(VLIBProcExec(not_executable.c_str(), nullptr, nullptr, nullptr, nullptr), 255);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

TEST(ProcExec, AChildKilledByASignalFails) {
  VLIBErrorSetEx(0, nullptr, 0);
  // The shell kills itself, so WIFEXITED is false and the call fails instead of returning a
  // status.
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", "kill -KILL $$", nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_EXEC_FAILED);
  EXPECT_STREQ(VLIBErrorFileGet(), "proc_exec");
}

TEST(ProcExec, ChildRunsCleanInItsOwnSession) {
  TempDir dir;
  // The variable is set in this process to show that it never reaches the child, whose environment
  // is empty.
  setenv("VALT_PROC_TEST", "leak", 1);
  ASSERT_EQ(RunScript(dir,
                      // The shell's own descriptors are read before any
                      // redirection of its own changes them.
                      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2);"
                      // The shell keeps a read-only "/dev/null" of its own.
                      "nulls=$(ls -l /proc/$$/fd/ | grep -c 'lrwx.*/dev/null');"
                      "echo \"$streams\" > \"$1/streams\"; echo $nulls > \"$1/null_count\";"
                      "cat /proc/$$/environ > \"$1/environ\"; pwd > \"$1/cwd\";"
                      "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$1/session\""),
            0);
  unsetenv("VALT_PROC_TEST");
  EXPECT_EQ(ReadFile(dir.Path("environ")), "");
  EXPECT_EQ(ReadFile(dir.Path("cwd")), "/\n");
  EXPECT_EQ(ReadFile(dir.Path("streams")), "/dev/null\n/dev/null\n/dev/null\n");
  // The descriptor opened on "/dev/null" is closed once it has been copied.
  EXPECT_EQ(ReadFile(dir.Path("null_count")), "3\n");
  const std::string session = ReadFile(dir.Path("session"));
  const size_t space = session.find(' ');
  ASSERT_NE(space, std::string::npos);
  // The file holds the shell's pid and the sixth field of its stat line, the session id; setsid in
  // the child makes the two equal.
  EXPECT_EQ(session.substr(0, space) + "\n", session.substr(space + 1));
}

TEST(ProcExec, KeepsTheNullDescriptorWhenItIsAStandardStream) {
  TempDir dir;
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  // With stdin closed, the child's open of /dev/null takes descriptor 0, which must stay open
  // after the dup2 calls.
  close(STDIN_FILENO);
  const int status = RunScript(dir, "readlink /proc/$$/fd/0 > \"$1/stdin\"");
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir.Path("stdin")), "/dev/null\n");
}

TEST(ProcExec, ArgumentsEndAtTheFirstNull) {
  TempDir dir;
  const std::string script =
      dir.Write("args", "#!/bin/sh\necho \"$#:$*\" >> '" + dir.Path("seen") + "'\n", 0755);
  const char* a = "a";
  const char* b = "b";
  const struct {
    const char *a1, *a2, *a3, *a4;
  } cases[] = {
      {nullptr, b, b, b}, {a, nullptr, b, b}, {a, a, nullptr, b}, {a, a, a, nullptr}, {a, a, a, a},
  };
  for (const auto& c : cases) EXPECT_EQ(VLIBProcExec(script.c_str(), c.a1, c.a2, c.a3, c.a4), 0);
  EXPECT_EQ(ReadFile(dir.Path("seen")), "0:\n1:a\n2:a a\n3:a a a\n4:a a a a\n");
}

TEST(ProcExec, WaitsDespiteNoChildWaitAndPutsTheFlagBack) {
  // The call must clear SA_NOCLDWAIT so it can wait for the child, then set it back. The handler
  // and SA_RESTART stay as they were set.
  ScopedSigchld scoped(CountingHandler, SA_NOCLDWAIT | SA_RESTART);
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", "exit 3", nullptr, nullptr), 3);
  const struct sigaction after = ScopedSigchld::Current();
  EXPECT_EQ(after.sa_handler, &CountingHandler);
  EXPECT_EQ(after.sa_flags & (SA_NOCLDWAIT | SA_RESTART), SA_NOCLDWAIT | SA_RESTART);
}

TEST(ProcExec, LeavesTheActionAloneWithoutNoChildWait) {
  ScopedSigchld scoped(CountingHandler, SA_RESTART);
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", "exit 0", nullptr, nullptr), 0);
  const struct sigaction after = ScopedSigchld::Current();
  EXPECT_EQ(after.sa_handler, &CountingHandler);
  EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, 0);
}

TEST(ProcExec, ALostExitStatusIsAFailure) {
  // With SIGCHLD ignored the kernel reaps the child itself: the wait finds no
  // child (ECHILD) and the program's status is unknown.
  ScopedSigchld scoped(SIG_IGN, 0);
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", "exit 0", nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_EXEC_FAILED);
  // Only SA_NOCLDWAIT is touched by the call, so the handler stays SIG_IGN.
  EXPECT_EQ(ScopedSigchld::Current().sa_handler, SIG_IGN);
}

TEST(ProcExec, AFailedForkFailsAndPutsTheFlagBack) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can take on another user's process limit";
  // The launch runs in a child that may start no process at all: root's limit
  // is not enforced, so the child becomes nobody first.
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit none = {0, 0};
    // Exit 100 marks a failed setup, distinct from the checks' codes 1 to 3.
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) {
      _exit(100);
    }
    // SA_NOCLDWAIT is set so the test can check that the flag is put back even when fork fails.
    ScopedSigchld scoped(CountingHandler, SA_NOCLDWAIT);
    VLIBErrorSetEx(0, nullptr, 0);
    // With RLIMIT_NPROC at 0, the fork inside VLIBProcExec fails.
    if (VLIBProcExec("/bin/true", nullptr, nullptr, nullptr, nullptr) != -1) _exit(1);
    if (VLIBErrorGet() != ERR_EXEC_FAILED) _exit(2);
    _exit((ScopedSigchld::Current().sa_flags & SA_NOCLDWAIT) != 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProcExec, RefusesANullPath) {
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(VLIBProcExec(nullptr, "a", nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
