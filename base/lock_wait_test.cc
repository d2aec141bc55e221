// The bounded wait for a lock: how many tries a wait makes, when it pauses,
// and how a wait for a file that another open file holds ends.
#include "base/lock_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/fd.h"
#include "tests/support/temp_dir.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using valt::FlockResult;
using valt::FlockWithin;
using valt::LockWait;

// The tries of a wait; of a counted wait, only the last one is its LastTry.
int CountTries(LockWait wait, bool counted = false) {
  int tries = 0;
  int lasts = 0;
  int last = 0;
  while (wait.NextTry()) {
    ++tries;
    if (wait.LastTry()) {
      ++lasts;
      last = tries;
    }
  }
  if (counted) {
    EXPECT_EQ(lasts, tries > 0 ? 1 : 0);
    EXPECT_EQ(last, tries);
  }
  return tries;
}

TEST(LockWait, ACountedWaitMakesOneTryAndOneMorePerPause) {
  struct Case {
    const char* name;
    nanoseconds wait;
    nanoseconds pause;
    int tries;
  };
  const Case cases[] = {
      {"no wait: exactly one try", nanoseconds(0), microseconds(100), 1},
      {"negative: none", nanoseconds(-1), microseconds(100), 0},
      {"shorter than a pause", microseconds(99), microseconds(100), 1},
      {"a whole number of pauses", milliseconds(2), microseconds(100), 21},
      {"a part pause left over", microseconds(250), microseconds(100), 3},
      {"no pause to count in", milliseconds(5), nanoseconds(0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = steady_clock::now();
    EXPECT_EQ(CountTries(LockWait::Counted(c.wait, c.pause), true), c.tries);
    // Pauses only between tries: none before the first or after the last.
    if (c.tries > 1) {
      EXPECT_GE(steady_clock::now() - started, (c.tries - 1) * c.pause);
    }
  }
}

TEST(LockWait, AClockWaitTriesOnceAtLeastAndStopsAtItsDeadline) {
  EXPECT_EQ(CountTries(LockWait::UntilDeadline(nanoseconds(0), milliseconds(5))), 1);
  EXPECT_EQ(CountTries(LockWait::UntilDeadline(nanoseconds(-1), milliseconds(5))), 1);

  const auto started = steady_clock::now();
  const int tries = CountTries(LockWait::UntilDeadline(milliseconds(100), milliseconds(10)));
  const auto waited = steady_clock::now() - started;
  EXPECT_GE(waited, milliseconds(100));
  EXPECT_LT(waited, milliseconds(1000));
  // Overslept pauses make fewer tries; never more than the pauses allow.
  EXPECT_GE(tries, 2);
  EXPECT_LE(tries, 10);
}

TEST(LockWait, RetryAtOnceSkipsOnePauseButNotTheDeadline) {
  LockWait wait = LockWait::UntilDeadline(milliseconds(500), milliseconds(300));
  ASSERT_TRUE(wait.NextTry());
  const auto started = steady_clock::now();
  wait.RetryAtOnce();
  EXPECT_TRUE(wait.NextTry());
  EXPECT_LT(steady_clock::now() - started, milliseconds(200));
  EXPECT_TRUE(wait.NextTry());   // after one pause, before the deadline
  EXPECT_FALSE(wait.NextTry());  // after two, past it

  LockWait over = LockWait::UntilDeadline(nanoseconds(0), milliseconds(300));
  ASSERT_TRUE(over.NextTry());
  over.RetryAtOnce();
  EXPECT_FALSE(over.NextTry());
}

class FlockWithinTest : public testing::Test {
 protected:
  // Another open file of the same path: flock locks of the two exclude
  // each other as those of two processes do.
  valt::UniqueFd Open() { return valt::UniqueFd(::open(path_.c_str(), O_RDWR | O_CLOEXEC)); }

  valt::test::TempDir dir_;
  const std::string path_ = dir_.Write("lock", "");
};

TEST_F(FlockWithinTest, TakesAFreeFileAndWaitsOutOneHeldElsewhere) {
  const valt::UniqueFd mine = Open();
  const valt::UniqueFd other = Open();
  ASSERT_EQ(::flock(other.get(), LOCK_SH | LOCK_NB), 0);

  LockWait shared = LockWait::Counted(nanoseconds(0), milliseconds(1));
  EXPECT_EQ(FlockWithin(mine.get(), LOCK_SH | LOCK_NB, shared), FlockResult::kLocked);
  ASSERT_EQ(valt::Flock(mine.get(), LOCK_UN), 0);

  LockWait exclusive = LockWait::Counted(milliseconds(20), milliseconds(1));
  const auto started = steady_clock::now();
  errno = 0;
  EXPECT_EQ(FlockWithin(mine.get(), LOCK_EX | LOCK_NB, exclusive), FlockResult::kBusy);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_GE(steady_clock::now() - started, milliseconds(20));

  ASSERT_EQ(::flock(other.get(), LOCK_UN), 0);
  LockWait again = LockWait::Counted(nanoseconds(0), milliseconds(1));
  EXPECT_EQ(FlockWithin(mine.get(), LOCK_EX | LOCK_NB, again), FlockResult::kLocked);
}

// A descriptor flock refuses for another reason than a holder is not waited on.
TEST_F(FlockWithinTest, AnotherRefusalEndsTheWaitAtOnce) {
  LockWait wait = LockWait::Counted(std::chrono::seconds(10), milliseconds(50));
  const auto started = steady_clock::now();
  EXPECT_EQ(FlockWithin(-1, LOCK_EX | LOCK_NB, wait), FlockResult::kFailed);
  EXPECT_EQ(errno, EBADF);
  EXPECT_LT(steady_clock::now() - started, milliseconds(500));
}

}  // namespace
