// Runs inside a simulated device: it locks the device's "/tmp/lock/" files.
// Counting within one process, seen through the table and from other processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <climits>
#include <string>
#include <vector>

#include "lock/lock_table.h"
#include "tests/support/lock_test_util.h"

namespace {

using valt::test::LockElsewhere;
using valt::test::OpenLockFiles;

// The held entries of this process's table as "name:count:mode", in table order.
std::string Held() {
  std::string held;
  for (const valt::lock::LockEntry& e : valt::lock::VALTLockTable()) {
    if (!e.held->held()) continue;
    if (!held.empty()) held += ' ';
    held += std::string(e.name()) + ':' + std::to_string(e.held->count) + ':' +
            std::to_string(e.held->mode);
  }
  return held;
}

class FileLock : public testing::Test {
 protected:
  // Every test starts and must end holding nothing.
  void SetUp() override { ASSERT_EQ(Held(), ""); }
  void TearDown() override {
    EXPECT_EQ(Held(), "");
    VLIBFileLockCloseAll();
  }
};

TEST_F(FileLock, NestedLocksAreCountedAndTheLastReleaseUnlocks) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);
  EXPECT_EQ(Held(), "lock_pw:2:5");

  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(Held(), "lock_pw:1:5");
  EXPECT_EQ(OpenLockFiles(), "lock_pw");
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_EX), -1);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_SH), 0);

  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(OpenLockFiles(), "");
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_EX), 0);
}

TEST_F(FileLock, ASharedRequestOnAnExclusiveHoldOnlyRaisesTheCount) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT), 0);
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);
  EXPECT_EQ(Held(), "lock_pw:2:6");
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_SH), -1);  // still exclusive
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_EX), 0);
}

// An exclusive request for a file held shared fails at once (a single
// attempt, whatever the wait) and gives back exactly what the attempt took:
// the counts held before the call stay as they were.
TEST_F(FileLock, AnUpgradeIsRefusedAtOnceAndLeavesEveryCountAsItWas) {
  struct Case {
    const char* name;
    std::vector<int> held;  // locked in this order before the request
    int request;
    const char* table;   // as before the request
    int valtinfo_opens;  // by the one attempt made
  };
  const Case cases[] = {
      {"shared once", {0x15}, 0x16, "lock_pw:1:5", 0},
      {"shared twice", {0x15, 0x15}, 0x16, "lock_pw:2:5", 0},
      // lock_valtinfo comes first in the table: the attempt locks it before
      // it meets lock_pw, and must give it back.
      {"an earlier file taken by the attempt", {0x15}, 0x816, "lock_pw:1:5", 1},
      // ... or only take back its own raise of a file already held.
      {"an earlier file held before", {0x806, 0x15}, 0x816, "lock_valtinfo:1:6 lock_pw:1:5", 0},
      {"a blocking shared hold", {0x11}, 0x16, "lock_pw:1:1", 0},
      {"a blocking exclusive request", {0x15}, 0x12, "lock_pw:1:5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int mask : c.held) ASSERT_EQ(VLIBFileLock(mask, 0), 0);
    ASSERT_EQ(Held(), c.table);
    valt::test::OpenWatch watch;

    EXPECT_EQ(VLIBFileLock(c.request, VALT_LOCK_WAIT), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
    EXPECT_STREQ(VLIBErrorFileGet(), "file_lock");
    EXPECT_EQ(Held(), c.table);
    EXPECT_EQ(watch.Opens("lock_valtinfo"), c.valtinfo_opens);
    EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_SH), 0);  // pw stays shared
    EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_EX), -1);

    for (int mask : c.held) EXPECT_EQ(VLIBFileUnlock(mask), 0);
    EXPECT_EQ(OpenLockFiles(), "");
  }
}

TEST_F(FileLock, AFailedAttemptGivesBackOnlyWhatItTook) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, 0), 0);
  valt::test::LockHolder smb(VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE);
  ASSERT_EQ(smb.result(), 0);

  // lock_pw is opened, lock_gr raised, lock_smb busy: all given back.
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SMB_EX, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(Held(), "lock_gr:1:6");
  EXPECT_EQ(OpenLockFiles(), "lock_gr");

  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_GR), 0);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE), 0);
}

TEST_F(FileLock, UnlockingWhatIsNotHeldDoesNothing) {
  VLIBErrorSetEx(ERR_NOT_FOUND, "earlier", 1);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_MASK_PW_GR_SMB_EX), 0);
  EXPECT_EQ(VLIBFileUnlock(0x7FFFFFF0), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);

  // Bits of other files leave a held file alone; the operation bits of a
  // lock mask are ignored.
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_GR | VALT_LOCK_VALTINFO), 0);
  EXPECT_EQ(Held(), "lock_pw:1:5");
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_MASK_PW_SH), 0);
}

// A descriptor lost behind the table's back makes the release fail; the
// entry is freed all the same, so that the next lock starts afresh.
TEST_F(FileLock, AFailedReleaseStillFreesTheEntry) {
  auto lost_descriptor = [] {
    for (valt::lock::LockEntry& e : valt::lock::VALTLockTable()) {
      if (e.bit == VALT_LOCK_PW) close(e.held->fd);
    }
  };
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
  lost_descriptor();
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_UNLOCK_FAILED);
  EXPECT_STREQ(VLIBErrorFileGet(), "file_unlock");
  EXPECT_EQ(Held(), "");

  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
  lost_descriptor();
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBFileLockCloseAll(), -1);
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_EQ(Held(), "");
}

TEST_F(FileLock, OnlySharedAndExclusiveLocksAreAccepted) {
  struct Case {
    int operation;
    int result;
    int error;
  };
  const Case cases[] = {
      {0, -1, ERR_BAD_PARAMETER},  // nothing
      {3, -1, ERR_BAD_PARAMETER},  // shared and exclusive
      {4, -1, ERR_BAD_PARAMETER},  // only "don't block"
      {8, -1, ERR_BAD_PARAMETER},  // an unlock, which would lock nothing
      {12, -1, ERR_BAD_PARAMETER},
      {1, 0, 0},  // blocking shared: uncontended, granted at once
      {2, 0, 0},  // blocking exclusive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_PW | c.operation, VALT_LOCK_WAIT), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.result == 0) {
      EXPECT_EQ(Held(), "lock_pw:1:" + std::to_string(c.operation));
      EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
    }
    EXPECT_EQ(OpenLockFiles(), "");
  }
}

TEST_F(FileLock, AMaskWithoutFilesLocksNothingAndSucceeds) {
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_EXCLUSIVE, 0), 0);
  EXPECT_EQ(VLIBFileUnlock(0), 0);
}

TEST_F(FileLock, TheLongestWaitIsAccepted) {
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, INT_MAX), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_VALTINFO), 0);
}

TEST_F(FileLock, AForkedChildDropsItsCopiesAndLeavesTheParentsLocks) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SH, 0), 0);

  valt::test::RunInChild([] {
    EXPECT_EQ(VLIBFileLockCloseAll(), 0);
    EXPECT_EQ(Held(), "");
    EXPECT_EQ(OpenLockFiles(), "");
    // The parent's locks are still in force against the child.
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), -1);
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_GR | VALT_LOCK_SHARED, 0), 0);
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, 0), -1);
    EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_GR), 0);
  });

  EXPECT_EQ(Held(), "lock_pw:3:6 lock_gr:1:5");
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_SH), -1);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE), -1);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW | VALT_LOCK_GR), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_GR_SMB_EX), 0);
}

// A program started while a lock is held keeps no copy of the lock file: the
// lock ends with its holder even when the program runs on (here started
// without the child's VLIBFileLockCloseAll, its holder ending without unlock).
TEST_F(FileLock, StartedProgramsDoNotKeepTheLock) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  valt::test::RunInChild([&] {
    ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
    pid_t pid;
    char sleep_arg[] = "sleep";
    char seconds_arg[] = "60";
    char* argv[] = {sleep_arg, seconds_arg, nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(write(pipe_fds[1], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  });
  pid_t program = 0;
  ASSERT_EQ(read(pipe_fds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  ASSERT_EQ(kill(program, 0), 0);  // still running
  EXPECT_EQ(LockElsewhere(VALT_LOCK_MASK_PW_EX), 0);
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);  // ours when this test is the device's first process
}

}  // namespace
