// Report functions that take their paths as arguments: the locked record
// writer and the shell command runner.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "updater.h"

// flock as the writer calls it: when watched, an unlock first records what
// the file holds at that moment. Exclusive tries are counted.
bool g_watch_unlock = false;
std::string g_seen_at_unlock;
int g_exclusive_tries = 0;

extern "C" int flock(int fd, int operation) {
  if ((operation & LOCK_EX) != 0) ++g_exclusive_tries;
  if (g_watch_unlock && (operation & LOCK_UN) != 0) {
    char buffer[64] = {};
    const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
    g_seen_at_unlock.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  }
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace {

using valt::test::ReadFile;
using valt::test::TempDir;

TEST(UPDTWriteLockedFile, OverwritesFromTheStartWithoutTruncating) {
  TempDir dir;
  const std::string path = dir.Path("progress");
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "P:100:      ", 1), 0);
  EXPECT_EQ(ReadFile(path), "P:100:      ");
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "R:0:      ", 0), 0);
  EXPECT_EQ(ReadFile(path), "R:0:        ");
}

TEST(UPDTWriteLockedFile, ReportsAFileThatCannotBeOpened) {
  TempDir dir;
  EXPECT_EQ(UPDTWriteLockedFile(dir.Path("no/such/dir").c_str(), "A:0:      ", 1), -1);
  EXPECT_EQ(UPDTWriteLockedFile(dir.path().c_str(), "A:0:      ", 1), -1);
}

TEST(UPDTWriteLockedFile, NeverWritesThroughASymbolicLink) {
  // The progress file lies in a directory everyone can write to: a link
  // planted there must not turn a record into a write into another file.
  TempDir dir;
  const std::string target = dir.Write("shadow", "root:secret:1:0\n");
  const std::string link = dir.Path("progress");
  const std::string dangling = dir.Path("dangling");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("created").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(UPDTWriteLockedFile(link.c_str(), "A:0:      ", 1), -1);
  EXPECT_EQ(UPDTWriteLockedFile(dangling.c_str(), "A:0:      ", 1), -1);
  EXPECT_EQ(ReadFile(target), "root:secret:1:0\n");
  EXPECT_FALSE(valt::test::Exists(dir.Path("created")));
}

TEST(UPDTWriteLockedFile, GivesUpWhenAnotherProcessHoldsTheLock) {
  TempDir dir;
  const std::string path = dir.Write("progress", "A:10:      ");
  // flock locks belong to the open file description: one of our own is
  // enough to keep the writer's lock out.
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "A:100:      ", 0), -2);
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "A:100:      ", 1), -2);
  EXPECT_EQ(ReadFile(path), "A:10:      ");
  close(holder);
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "A:100:      ", 0), 0);
  EXPECT_EQ(ReadFile(path), "A:100:      ");
}

// Without fWait the lock is tried once; with it, retried 20 times.
TEST(UPDTWriteLockedFile, TriesAHeldLockOnceOrWithTwentyRetries) {
  struct Case {
    int wait;
    int tries;
  };
  const Case cases[] = {{0, 1}, {1, 21}};
  TempDir dir;
  const std::string path = dir.Write("progress", "A:10:      ");
  const int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    g_exclusive_tries = 0;
    EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "A:100:      ", c.wait), -2);
    EXPECT_EQ(g_exclusive_tries, c.tries);
  }
  close(holder);
}

TEST(UPDTWriteLockedFile, TheRecordIsInTheFileWhenTheLockIsReleased) {
  // A reader that takes the lock the moment it is free must see the record.
  TempDir dir;
  const std::string path = dir.Write("progress", "A:0:      ");
  g_seen_at_unlock.clear();
  g_watch_unlock = true;
  EXPECT_EQ(UPDTWriteLockedFile(path.c_str(), "P:60:      ", 1), 0);
  g_watch_unlock = false;
  EXPECT_EQ(g_seen_at_unlock, "P:60:      ");
}

TEST(UPDTExecute, SucceedsOnlyForANormalExitWithStatusZero) {
  struct Case {
    const char* command;
    int result;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 0", 0},
      {"false", -1},
      {"exit 3", -1},
      {"exit 255", -1},
      {"/no/such/program", -1},
      // Ended by a signal: the command did not finish its work.
      {"kill -TERM $$", -1},
      {"kill -KILL $$", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(UPDTExecute(c.command), c.result);
  }
  EXPECT_EQ(UPDTExecute(nullptr), -1);
}

TEST(UPDTExecute, RunsTheCommandThroughTheShell) {
  TempDir dir;
  const std::string out = dir.Path("out");
  ASSERT_EQ(UPDTExecute(("echo one > " + out + "; echo two >> " + out).c_str()), 0);
  EXPECT_EQ(ReadFile(out), "one\ntwo\n");
}

TEST(SzUPDTResultName, NamesEveryResultCode) {
  EXPECT_STREQ(SzUPDTResultName(0), "upgrade_success");
  for (int code : {1, 2, 3}) EXPECT_STREQ(SzUPDTResultName(code), "error_dirop");
  EXPECT_STREQ(SzUPDTResultName(12), "error_company");
  EXPECT_STREQ(SzUPDTResultName(22), "error_update_unknown");
  EXPECT_STREQ(SzUPDTResultName(23), "error_memory");
  EXPECT_STREQ(SzUPDTResultName(24), "error_reboot");
  EXPECT_EQ(SzUPDTResultName(25), nullptr);
  EXPECT_EQ(SzUPDTResultName(-1), nullptr);
}

}  // namespace
