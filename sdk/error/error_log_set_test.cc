/*
 * Exercises the update log's writer and clearer on files in a temporary directory. Setting must
 * append each text unchanged plus a line feed, refuse null arguments with ERR_BAD_PARAMETER,
 * report a path it cannot open as ERR_OPEN_FAILED and a line the disk refused as ERR_WRITE_FAILED.
 * Every kind of file planted at the log's path is tried under a watchdog, and the directory's
 * picture taken before the call must match the one after it. Clearing returns 0 and records no
 * error whenever it cannot open the file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <valt/error.h>

#include <string>

#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::Outcome;
using valt::test::PictureOf;
using valt::test::Planted;
using valt::test::ReadFile;
using valt::test::RunWithWatchdog;
using valt::test::TempDir;

TEST(ErrorLogSet, AppendsTheTextAsItIsAndALineFeed) {
  TempDir dir;
  const std::string log = dir.Path("valtupdate.log");
  // Percent signs and the tab are stored exactly as given, so the text is never used as a format
  // string.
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
  // Neither refused call creates the file.
  EXPECT_FALSE(valt::test::Exists(log));
}

TEST(ErrorLogSet, AFileThatCannotBeOpenedIsAnOpenFailure) {
  TempDir dir;
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBErrorLogSet(dir.Path("missing/x.log").c_str(), "x"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  // A directory at the path cannot be opened as the log's file either, so it is also an open
  // failure.
  EXPECT_EQ(VLIBErrorLogSet(dir.path().c_str(), "x"), -1);  // a directory
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
}

TEST(ErrorLogSet, ALineThatCannotReachTheDiskIsAWriteFailure) {
  // A file size limit below the line's length refuses the data at the flush.
  TempDir dir;
  const std::string log = dir.Path("valtupdate.log");
  // Writing past RLIMIT_FSIZE raises SIGXFSZ; ignoring that signal turns the oversized write into
  // a failed write instead of a killed process, so the failure reaches VLIBErrorLogSet. "no limit"
  // marks a setup that could not be made.
  const std::string outcome = RunWithWatchdog([&] {
    const rlimit limit = {.rlim_cur = 4, .rlim_max = 4};
    if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return std::string("no limit");
    }
    VLIBErrorSet(0);
    const int result = VLIBErrorLogSet(log.c_str(), "a line longer than the limit");
    return Outcome(result, VLIBErrorGet(), VLIBErrorFileGet());
  });
  EXPECT_EQ(outcome, Outcome(-1, ERR_WRITE_FAILED, "error_log_set"));
}

TEST(ErrorLogSetAndClear, TouchOnlyTheLogsOwnRegularFileAndNeverWait) {
  // The updater writes the log as root: whatever is planted at its path is
  // neither followed, nor written through another name, nor waited for.
  for (const Planted kind :
       {Planted::kFifo, Planted::kSocket, Planted::kDirectory, Planted::kLinkToFifo,
        Planted::kLinkToFile, Planted::kHardLink, Planted::kDanglingLink}) {
    for (const bool clear : {false, true}) {
      SCOPED_TRACE(testing::Message() << NameOf(kind) << (clear ? ", clear" : ", set"));
      TempDir dir;
      const std::string log = dir.Path("valtupdate.log");
      ASSERT_TRUE(Plant(kind, log));
      const std::string before = PictureOf(dir.path());
      // Under the watchdog, a call that waits, as opening a FIFO can, is caught instead of hanging
      // the whole test.
      const std::string outcome = RunWithWatchdog([&] {
        VLIBErrorSet(0);
        const int result =
            clear ? VLIBErrorLogClear(log.c_str()) : VLIBErrorLogSet(log.c_str(), "line");
        return Outcome(result, VLIBErrorGet(), VLIBErrorFileGet());
      });
      // Clearing records nothing and does nothing to a file it cannot open.
      EXPECT_EQ(outcome,
                clear ? Outcome(0, 0, nullptr) : Outcome(-1, ERR_OPEN_FAILED, "error_log_set"));
      // Nothing in the directory may be created, written, followed or removed by either call.
      EXPECT_EQ(PictureOf(dir.path()), before);
    }
  }
}

// An existing log is emptied, and a missing one is created empty because the open adds O_CREAT.
TEST(ErrorLogClear, EmptiesOrCreatesTheFile) {
  TempDir dir;
  const std::string log = dir.Write("valtupdate.log", "old line\n");
  EXPECT_EQ(VLIBErrorLogClear(log.c_str()), 0);
  EXPECT_EQ(ReadFile(log), "");

  const std::string missing = dir.Path("new.log");
  EXPECT_EQ(VLIBErrorLogClear(missing.c_str()), 0);
  EXPECT_EQ(ReadFile(missing), "");
}

// A null path and a path in a missing directory both give 0, with no error code recorded.
TEST(ErrorLogClear, DoesNothingWhenItCannotOpenAndRecordsNothing) {
  TempDir dir;
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBErrorLogClear(nullptr), 0);
  EXPECT_EQ(VLIBErrorLogClear(dir.Path("missing/x.log").c_str()), 0);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

}  // namespace
