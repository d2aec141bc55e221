// The process's held lock files: one entry per path, and what giving one up
// does to the lock that other open files see.
#include "base/held_lock_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "base/fd.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::HeldLockFile;
using valt::HeldLockFileAt;

class HeldLockFiles : public testing::Test {
 protected:
  int OpenLocked() {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  // Whether another open file of the path could take the lock now.
  bool FreeElsewhere() {
    const valt::UniqueFd other(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
    return ::flock(other.get(), LOCK_EX | LOCK_NB) == 0;
  }

  valt::test::TempDir dir_;
  const std::string path_ = dir_.Write("lock", "");
};

TEST_F(HeldLockFiles, OnePathHasOneEntryThatKeepsItsPlace) {
  HeldLockFile& entry = HeldLockFileAt(path_);
  EXPECT_FALSE(entry.held());
  EXPECT_EQ(&HeldLockFileAt(path_), &entry);
  EXPECT_NE(&HeldLockFileAt(path_ + "2"), &entry);
  // Other entries made meanwhile do not move it.
  for (int i = 0; i < 100; ++i) HeldLockFileAt(path_ + std::to_string(i));
  EXPECT_EQ(&HeldLockFileAt(path_), &entry);
}

// Unlocked, not only closed: a copy of the descriptor (a forked child's)
// does not keep the lock once the process gives it up.
TEST_F(HeldLockFiles, UnlockReleasesTheLockEvenWhileACopyIsOpen) {
  HeldLockFile& entry = HeldLockFileAt(path_);
  entry.Take(OpenLocked(), LOCK_EX | LOCK_NB);
  EXPECT_TRUE(entry.held());
  EXPECT_EQ(entry.count, 1);
  EXPECT_EQ(entry.mode, LOCK_EX | LOCK_NB);
  const valt::UniqueFd copy(::dup(entry.fd));
  EXPECT_FALSE(FreeElsewhere());

  const HeldLockFile::Release release = entry.Unlock();
  EXPECT_TRUE(release.unlocked);
  EXPECT_TRUE(release.closed);
  EXPECT_FALSE(entry.held());
  EXPECT_EQ(entry.count, 0);
  EXPECT_EQ(entry.mode, 0);
  EXPECT_TRUE(FreeElsewhere());
}

// A forked child forgets its copies: the lock they share with the parent stays.
TEST_F(HeldLockFiles, ForgetClosesWithoutUnlocking) {
  HeldLockFile& entry = HeldLockFileAt(path_);
  entry.Take(OpenLocked(), LOCK_EX | LOCK_NB);
  const valt::UniqueFd parents(::dup(entry.fd));
  EXPECT_TRUE(entry.Forget());
  EXPECT_FALSE(entry.held());
  EXPECT_FALSE(FreeElsewhere());
  EXPECT_TRUE(entry.Forget());  // a free entry: nothing to close
}

TEST_F(HeldLockFiles, AFailedReleaseStillFreesTheEntry) {
  HeldLockFile& entry = HeldLockFileAt(path_);
  entry.Take(OpenLocked(), LOCK_EX | LOCK_NB);
  ::close(entry.fd);  // lost behind the entry's back
  const HeldLockFile::Release release = entry.Unlock();
  EXPECT_FALSE(release.unlocked);
  EXPECT_FALSE(release.closed);
  EXPECT_FALSE(entry.held());

  entry.Take(OpenLocked(), LOCK_EX | LOCK_NB);
  ::close(entry.fd);
  EXPECT_FALSE(entry.Forget());
  EXPECT_FALSE(entry.held());
}

}  // namespace
