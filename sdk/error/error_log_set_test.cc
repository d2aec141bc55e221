#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/error.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using valt::test::ReadFile;
using valt::test::TempDir;

TEST(ErrorLogSet, AppendsTheTextAsItIsAndALineFeed) {
  TempDir dir;
  const std::string log = dir.Path("valtupdate.log");
  EXPECT_EQ(VLIBErrorLogSet(log.c_str(), "2026/12/12 10:00:00\tstart 100%d %s"), 0);
  EXPECT_EQ(ReadFile(log), "2026/12/12 10:00:00\tstart 100%d %s\n");
  EXPECT_EQ(VLIBErrorLogSet(log.c_str(), "second"), 0);
  EXPECT_EQ(ReadFile(log), "2026/12/12 10:00:00\tstart 100%d %s\nsecond\n");
}

TEST(ErrorLogSet, RefusesNullArguments) {
  TempDir dir;
  const std::string log = dir.Path("x.log");
  struct Case {
    const char* path;
    const char* line;
  };
  for (const Case& c : {Case{nullptr, "x"}, Case{log.c_str(), nullptr}}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBErrorLogSet(c.path, c.line), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_FALSE(valt::test::Exists(log));
}

TEST(ErrorLogSet, AFileThatCannotBeOpenedIsAnOpenFailure) {
  TempDir dir;
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBErrorLogSet(dir.Path("missing/x.log").c_str(), "x"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(VLIBErrorLogSet(dir.path().c_str(), "x"), -1);  // a directory
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
}

TEST(ErrorLogSet, ALineThatCannotReachTheDiskIsAWriteFailure) {
  // /dev/full takes the open but refuses the data at the flush.
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBErrorLogSet("/dev/full", "x"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_WRITE_FAILED);
}

TEST(ErrorLogClear, EmptiesOrCreatesTheFile) {
  TempDir dir;
  const std::string log = dir.Write("valtupdate.log", "old line\n");
  EXPECT_EQ(VLIBErrorLogClear(log.c_str()), 0);
  EXPECT_EQ(ReadFile(log), "");

  const std::string missing = dir.Path("new.log");
  EXPECT_EQ(VLIBErrorLogClear(missing.c_str()), 0);
  EXPECT_EQ(ReadFile(missing), "");
}

TEST(ErrorLogClear, DoesNothingWhenItCannotOpenAndRecordsNothing) {
  TempDir dir;
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBErrorLogClear(nullptr), 0);
  EXPECT_EQ(VLIBErrorLogClear(dir.Path("missing/x.log").c_str()), 0);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

}  // namespace
