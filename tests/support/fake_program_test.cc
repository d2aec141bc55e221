// The device programs' stand-ins: each run's arguments come back as given and
// each run answers as the test said, through the shell as the SDK runs them.
#include "tests/support/fake_program.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

// The runs cover no arguments, an empty one, spaces, a newline, quotes, a shell variable and a
// leading dash; each must read back unchanged through the count and NUL endings the script writes.
TEST(FakeProgram, RecordsEachRunsArgumentsAsGiven) {
  TempDir dir;
  FakeProgram fake(dir.Path("bin/tool"));
  // No run is recorded yet, so Runs reads no fields and returns an empty list.
  EXPECT_TRUE(fake.Runs().empty());
  const FakeProgram::RunList runs = {
      {},
      {"ads", "testjoin"},
      {"two words", "", "line\nbreak", "'quoted'", "$HOME", "-u"},
  };
  for (const FakeProgram::Args& args : runs) {
    // The fake's own path is argv[0]; Runs leaves it out, so the list compares with the arguments
    // alone.
    std::vector<std::string> argv = {dir.Path("bin/tool")};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram(argv), 0);
  }
  EXPECT_EQ(fake.Runs(), runs);
}

TEST(FakeProgram, AnswersWithTheTextsAndStatusItIsGiven) {
  TempDir dir;
  FakeProgram fake(dir.Path("wbinfo"), {.out = "DOM\\alice\nDOM\\bob\n", .err = "", .status = 0});
  // The first run goes through /bin/sh -c, and only its standard output is captured and checked.
  ProcessResult first = RunProcess({"/bin/sh", "-c", dir.Path("wbinfo") + " -u"});
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_EQ(first.out, "DOM\\alice\nDOM\\bob\n");

  // Answer rewrites the out, err and status files, so only the second run changes, while both runs
  // stay recorded.
  fake.Answer({.out = "", .err = "Error looking up domain users\n", .status = 1});
  ProcessResult second =
      RunProcess({dir.Path("wbinfo"), "-u"}, {.out = Output::kCapture, .err = Output::kCapture});
  EXPECT_EQ(second.ExitCode(), 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "Error looking up domain users\n");
  EXPECT_EQ(fake.Runs(), FakeProgram::RunList({{"-u"}, {"-u"}}));
}

TEST(FakeProgram, IsGoneWithItsObject) {
  TempDir dir;
  { FakeProgram fake(dir.Path("net"), {.status = 3}); }
  EXPECT_FALSE(Exists(dir.Path("net")));
  EXPECT_EQ(ListDir(dir.path()), "");
}

}  // namespace
}  // namespace valt::test
