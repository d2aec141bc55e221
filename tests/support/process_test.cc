// The process runner that tests and benchmarks share: what reaches the
// program, what comes back, and the ways a run can end.
#include "tests/support/process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace valt::test {
namespace {

// Each row runs one program with one option set and checks only its exit and its standard output;
// a default ProcessOptions captures output and leaves standard error inherited.
TEST(RunProcess, GivesTheProgramItsInputEnvironmentAndDirectory) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    ProcessOptions options;
    std::string out;
  };
  // The empty-environment row differs from the default row: an engaged but empty vector gives the
  // program no variables at all, while leaving env unset passes this process's environment
  // through.
  const Case cases[] = {
      {"standard input", {"/bin/cat"}, {.in = "one\ntwo"}, "one\ntwo"},
      {"no input: end of file at once", {"/bin/cat"}, {}, ""},
      {"exactly the environment given",
       {"/usr/bin/env"},
       {.env = std::vector<std::string>{"A=1", "B= 2"}},
       "A=1\nB= 2\n"},
      {"an empty environment", {"/usr/bin/env"}, {.env = std::vector<std::string>{}}, ""},
      {"the working directory", {"/bin/pwd"}, {.cwd = "/usr/bin"}, "/usr/bin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = RunProcess(c.argv, c.options);
    EXPECT_TRUE(result.ExitedWithZero()) << result.status;
    EXPECT_EQ(result.out, c.out);
  }
}

TEST(RunProcess, SeparatesJoinsOrDropsOutputAndErrors) {
  // The shell writes a and c to standard output and b to standard error between them, so only the
  // joined case can show the order a, b, c.
  const std::vector<std::string> script = {"/bin/sh", "-c", "echo a; echo b >&2; echo c"};
  struct Case {
    const char* what;
    Output out;
    Output err;
    const char* expected_out;
    const char* expected_err;
  };
  // kDrop and kNull both leave result.out empty; kDrop still reads the pipe, so the program's
  // writes go to a live reader.
  const Case cases[] = {
      {"both captured", Output::kCapture, Output::kCapture, "a\nc\n", "b\n"},
      {"joined, in order", Output::kCapture, Output::kJoin, "a\nb\nc\n", ""},
      {"errors on /dev/null", Output::kCapture, Output::kNull, "a\nc\n", ""},
      {"output read and dropped", Output::kDrop, Output::kCapture, "", "b\n"},
      {"output on /dev/null", Output::kNull, Output::kCapture, "", "b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = RunProcess(script, {.out = c.out, .err = c.err});
    EXPECT_TRUE(result.ExitedWithZero()) << result.status;
    EXPECT_EQ(result.out, c.expected_out);
    EXPECT_EQ(result.err, c.expected_err);
  }
}

// Large amounts both ways at once: neither side waits for the other.
TEST(RunProcess, LargeInputOutputAndErrorsDoNotBlock) {
  // 3 << 20 is 3 MiB of input that cat echoes back, then 2,000,000 zero bytes go to errors and
  // 1,000,000 more to output, so the output size expected is the input plus that million.
  const std::string in(3 << 20, 'i');
  const ProcessResult result =
      RunProcess({"/bin/sh", "-c", "cat; head -c 2000000 /dev/zero >&2; head -c 1000000 /dev/zero"},
                 {.in = in, .err = Output::kCapture});
  EXPECT_TRUE(result.ExitedWithZero()) << result.status;
  EXPECT_EQ(result.out.size(), in.size() + 1000000);
  EXPECT_EQ(result.err, std::string(2000000, '\0'));
}

TEST(RunProcess, TellsHowTheProgramEnded) {
  struct Case {
    const char* script;
    int exit_code;
  };
  // The shell kills itself with SIGTERM, so it leaves no exit status and ExitCode reports 128 plus
  // the signal number.
  const Case cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProcessResult result = RunProcess({"/bin/sh", "-c", c.script});
    EXPECT_EQ(result.ExitCode(), c.exit_code);
    EXPECT_EQ(result.ExitedWithZero(), c.exit_code == 0);
    EXPECT_GT(result.max_rss_kib, 0);
  }
}

// A program that never reads its input ends the writing with a broken pipe;
// the test goes on.
TEST(RunProcess, AProgramThatIgnoresItsInputDoesNotEndTheTest) {
  // 4 << 20 is 4 MiB of input that /bin/true never reads; the run must still report its exit with
  // 0.
  const ProcessResult result = RunProcess({"/bin/true"}, {.in = std::string(4 << 20, 'x')});
  EXPECT_TRUE(result.ExitedWithZero()) << result.status;
}

// Output closed after the limit: the program meets a broken pipe, and dies of
// it even when this process ignores the signal.
TEST(RunProcess, AReaderThatGoesAwayBreaksThePipe) {
  // SIGPIPE is ignored only around the run and the earlier action restored afterwards, to show
  // that the child gets the default action back.
  struct sigaction ignore = {};
  struct sigaction before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &before), 0);
  // A limit of 10 bytes keeps exactly five "y\n" lines before output is closed; yes then dies of
  // SIGPIPE, giving 128 + SIGPIPE.
  const ProcessResult result = RunProcess({"/usr/bin/yes"}, {.read_limit = 10});
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(result.out, "y\ny\ny\ny\ny\n");
  EXPECT_EQ(result.ExitCode(), 128 + SIGPIPE);
}

TEST(RunProcess, AProgramThatCannotStartFailsTheTest) {
  ProcessResult result;
  // The failed start has to show up as a nonfatal failure naming the program, while a result with
  // status -1 still comes back.
  EXPECT_NONFATAL_FAILURE(result = RunProcess({"/nonexistent/program"}), "/nonexistent/program");
  EXPECT_EQ(result.ExitCode(), -1);
  EXPECT_FALSE(result.ExitedWithZero());
}

TEST(RunProcessShortForms, ProgramQuietAndTool) {
  std::string output;
  // RunProgram joins standard error into the output, so "err" follows "out", and returns the exit
  // code 4 rather than a wait status.
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", "echo out; echo err >&2; exit 4"}, &output), 4);
  EXPECT_EQ(output, "out\nerr\n");
  EXPECT_TRUE(RunQuiet({"/bin/sh", "-c", "echo not shown; echo nor this >&2"}));
  EXPECT_FALSE(RunQuiet({"/bin/false"}));
  // RunTool replaces the environment with PATH alone, which env prints back as its only line.
  EXPECT_EQ(RunTool({"/usr/bin/env"}), "PATH=/usr/bin:/bin\n");
  EXPECT_NONFATAL_FAILURE(RunTool({"/bin/false"}), "/bin/false");
}

}  // namespace
}  // namespace valt::test
