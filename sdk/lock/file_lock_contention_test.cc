// Runs inside a simulated device: it locks the device's "/tmp/lock/" files.
// Locks between processes: who excludes whom, how long a request waits, and
// what a waiting request leaves free for others.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <chrono>
#include <thread>

#include "tests/support/lock_test_util.h"

namespace {

using std::chrono::steady_clock;
using valt::test::LockElsewhere;
using valt::test::LockHolder;
using valt::test::OpenLockFiles;

TEST(FileLockContention, SharedLocksCoexistAndExclusiveOnesExcludeAll) {
  struct Case {
    const char* name;
    int held_elsewhere;
    int request;
    int result;
  };
  const Case cases[] = {
      {"shared beside shared", VALT_LOCK_MASK_PW_SH, VALT_LOCK_MASK_PW_SH, 0},
      {"exclusive beside shared", VALT_LOCK_MASK_PW_SH, VALT_LOCK_MASK_PW_EX, -1},
      {"shared beside exclusive", VALT_LOCK_MASK_PW_EX, VALT_LOCK_MASK_PW_SH, -1},
      {"exclusive beside exclusive", VALT_LOCK_MASK_PW_EX, VALT_LOCK_MASK_PW_EX, -1},
      {"one busy file of several", VALT_LOCK_MASK_PW_EX, VALT_LOCK_MASK_PW_GR_SH, -1},
      {"another file", VALT_LOCK_MASK_PW_EX, VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockHolder holder(c.held_elsewhere);
    ASSERT_EQ(holder.result(), 0);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBFileLock(c.request, 0), c.result);
    EXPECT_EQ(VLIBErrorGet(), c.result == 0 ? 0 : ERR_LOCK_FAILED);
    if (c.result == 0) {
      EXPECT_EQ(VLIBFileUnlock(c.request), 0);
    } else {
      EXPECT_EQ(OpenLockFiles(), "");
      holder.Release();
      EXPECT_EQ(VLIBFileLock(c.request, 0), 0);  // free once the holder is gone
      EXPECT_EQ(VLIBFileUnlock(c.request), 0);
    }
  }
}

// Tries are counted as opens of the lock file: each try opens it once.
TEST(FileLockContention, ARequestTriesEvery50msForItsWaitThenFails) {
  struct Case {
    int seconds;
    int tries;
  };
  const Case cases[] = {{0, 1}, {-1, 0}, {-100, 0}, {5, 101}};
  LockHolder holder(VALT_LOCK_MASK_PW_EX);
  ASSERT_EQ(holder.result(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    valt::test::OpenWatch watch;
    VLIBErrorSet(0);
    const auto start = steady_clock::now();
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, c.seconds), -1);
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
    EXPECT_STREQ(VLIBErrorFileGet(), "file_lock");
    EXPECT_EQ(watch.Opens("lock_pw"), c.tries);
    EXPECT_EQ(OpenLockFiles(), "");
    // The tries are 50 ms apart; only a loose lower bound is checked.
    if (c.tries > 1) {
      EXPECT_GE(waited, (c.tries - 1) * std::chrono::milliseconds(45));
    }
  }
}

TEST(FileLockContention, AWaitingRequestGetsTheLockOnceItIsReleased) {
  LockHolder holder(VALT_LOCK_MASK_PW_EX);
  ASSERT_EQ(holder.result(), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.Release();
  });
  EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT), 0);
  releaser.join();
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
}

// While a request for lock_pw, lock_gr and lock_smb waits for lock_smb, it
// gives lock_pw and lock_gr back before every sleep, so that a third process
// can take them meanwhile; nothing is held when it fails.
TEST(FileLockContention, AWaitingRequestLeavesTheFilesItGotFreeBetweenTries) {
  LockHolder smb(VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE);
  ASSERT_EQ(smb.result(), 0);
  valt::test::OpenWatch watch;
  valt::test::Child waiting([] {
    EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SMB_EX, 2), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(OpenLockFiles(), "");
  });

  // A try reaches lock_smb only with lock_pw and lock_gr in hand.
  ASSERT_GE(watch.Opens("lock_smb", 5000), 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    bool got = false;
    // A probe may meet the short moment of a try; the next one falls between.
    for (int probe = 0; probe < 20 && !got; ++probe) {
      got = VLIBFileLock(VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, 0) == 0;
      if (got) {
        EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW | VALT_LOCK_GR), 0);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    }
    EXPECT_TRUE(got);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(waiting.Running());  // the probes fell within the wait
  EXPECT_TRUE(waiting.Wait());
  EXPECT_EQ(LockElsewhere(VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE), 0);
}

}  // namespace
