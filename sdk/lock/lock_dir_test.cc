// Runs inside a simulated device; every case works in a private, empty "/tmp"
// of its own, where another user of the device plants the lock folder first.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <functional>
#include <string>
#include <vector>

#include "db/cache_files.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/planted.h"

namespace {

using testing::Contains;
using testing::MatchesRegex;
using valt::test::AsUser;
using valt::test::Outcome;
using valt::test::PictureOf;
using valt::test::RunInFreshTmp;
using valt::test::RunWithWatchdog;

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 1000;
constexpr char kBuildLock[] = VALT_LOCK_DIR "lock_userdb_build";

bool MakeFolder(const char* path, mode_t mode) {
  return mkdir(path, 0700) == 0 && chmod(path, mode) == 0;
}

// A lock call of this process as the given user: its outcome, or VLIBFileLock's
// and VLIBFileUnlock's results when it locked.
std::string LockAs(uid_t user, int mask) {
  return RunWithWatchdog([&] {
    if (user != 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                      setresuid(user, user, user) != 0)) {
      return std::string("no such user");
    }
    VLIBErrorSet(0);
    const int locked = VLIBFileLock(mask, 0);
    const std::string outcome = Outcome(locked, VLIBErrorGet(), VLIBErrorFileGet());
    if (locked == 0 && VLIBFileUnlock(mask) != 0) return outcome + " (no unlock)";
    return outcome;
  });
}

const std::string kLocked = "0 0x0000 (none)";
const std::string kRefused = "-1 0x0C00 file_lock_check_dir";

// Whatever another user leaves in the folder's place, or a folder root made
// that others may write, is not used: every lock call, and the caches' build
// lock, fails and says why in the log, and nothing there is changed.
TEST(LockDir, AFolderOthersMayChangeIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    uid_t planter;
    std::function<bool()> plant;
    const char* message;  // what the log says, after the unit and line
  };
  const Case cases[] = {
      {"another user's folder open to all", kUser, [] { return MakeFolder("/tmp/lock", 0777); },
       "lock folder [/tmp/lock] not used: another user's folder"},
      {"another user's folder", kUser, [] { return MakeFolder("/tmp/lock", 0755); },
       "lock folder [/tmp/lock] not used: another user's folder"},
      {"a link to another user's folder", kUser,
       [] { return MakeFolder("/tmp/evil", 0777) && symlink("/tmp/evil", "/tmp/lock") == 0; },
       "lock folder [/tmp/lock] not used: a link"},
      {"another user's FIFO", kUser, [] { return mkfifo("/tmp/lock", 0666) == 0; },
       "lock folder [/tmp/lock] not used: no directory"},
      {"another user's link to root's private file", kUser,
       [] { return symlink("/tmp/precious", "/tmp/lock") == 0; },
       "lock folder [/tmp/lock] not used: a link"},
      {"another user's file", kUser,
       [] { return close(open("/tmp/lock", O_WRONLY | O_CREAT | O_EXCL, 0666)) == 0; },
       "lock folder [/tmp/lock] not used: no directory"},
      {"root's folder open to all", 0, [] { return MakeFolder("/tmp/lock", 01777); },
       "lock folder [/tmp/lock] not used: its group or others may write to it"},
      {"root's folder its group may write", 0, [] { return MakeFolder("/tmp/lock", 0775); },
       "lock folder [/tmp/lock] not used: its group or others may write to it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      ASSERT_EQ(close(open("/tmp/precious", O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
      ASSERT_TRUE(AsUser(c.planter, c.plant));
      const std::string before = PictureOf("/tmp");
      valt::test::DeviceSyslog log;

      EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH), kRefused);
      EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_GR_SMB_EX), kRefused);
      EXPECT_EQ(VLIBFileLockCheckDir(), -1);
      EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_DIR);
      EXPECT_FALSE(valt::CacheBuildLock(kBuildLock, "user_db_rebuild").held());

      EXPECT_EQ(PictureOf("/tmp"), before);
      const std::vector<std::string> messages = log.Messages();
      for (const char* unit : {"file_lock_check_dir", "user_db_rebuild"}) {
        EXPECT_THAT(messages, Contains(MatchesRegex(valt::test::ErrLine(std::string(unit) +
                                                                        ":{line} " + c.message))));
      }
    });
  }
}

// In the folder, only a regular file of the folder's owner with one name is
// locked: anything else at a lock file's name is neither locked, followed nor
// changed. The directory check refuses what is no regular file; a second name
// of a file elsewhere or another user's file leaves its lock call to run out
// of its tries; a build lock is not held and says why.
TEST(LockDir, ALockFileThatIsNotTheFolderOwnersOwnIsNotUsed) {
  struct Case {
    const char* name;
    std::function<bool(const char* path)> plant;
    bool refused_by_check;
  };
  const Case cases[] = {
      {"a second name of root's private file",
       [](const char* path) { return link("/tmp/precious", path) == 0; }, false},
      {"another user's file",
       [](const char* path) {
         return close(open(path, O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0 &&
                chown(path, kUser, kUser) == 0;
       },
       false},
      {"a link to root's private file",
       [](const char* path) { return symlink("/tmp/precious", path) == 0; }, true},
      {"a dangling link", [](const char* path) { return symlink("/tmp/missing", path) == 0; },
       true},
      {"a FIFO", [](const char* path) { return mkfifo(path, 0644) == 0; }, true},
      {"a directory", [](const char* path) { return mkdir(path, 0755) == 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      ASSERT_EQ(VLIBFileLockCheckDir(), 0);
      ASSERT_EQ(close(open("/tmp/precious", O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
      ASSERT_EQ(unlink(VALT_LOCK_DIR "lock_pw"), 0);
      ASSERT_TRUE(c.plant(VALT_LOCK_DIR "lock_pw"));
      ASSERT_TRUE(c.plant(kBuildLock));
      const std::string before = PictureOf("/tmp");
      valt::test::DeviceSyslog log;

      const std::string refused = "-1 0x0900 file_lock_check_dir";
      EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH),
                c.refused_by_check ? refused : "-1 0x0400 file_lock");
      // The other files serve when only the lock itself refuses the file.
      EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_VALTINFO_EX), c.refused_by_check ? refused : kLocked);
      EXPECT_FALSE(valt::CacheBuildLock(kBuildLock, "user_db_rebuild").held());

      EXPECT_EQ(PictureOf("/tmp"), before);
      EXPECT_THAT(log.Messages(),
                  Contains(MatchesRegex(valt::test::ErrLine(
                      "user_db_rebuild:{line} [/tmp/lock/lock_userdb_build] not used: no regular "
                      "file of the lock folder's owner with one name"))));
    });
  }
}

TEST(LockDir, AMissingFolderIsMadeAsRootsOwnThatOnlyRootMayWrite) {
  RunInFreshTmp([] {
    umask(0);  // the folder's mode does not depend on it
    EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH), kLocked);
    struct stat st;
    ASSERT_EQ(lstat("/tmp/lock", &st), 0);
    EXPECT_EQ(st.st_mode, S_IFDIR | 0755);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(valt::CacheBuildLock(kBuildLock, "user_db_rebuild").held());
  });
}

// A user's process trusts root's folder and its own, never another user's;
// in root's folder it takes shared and exclusive locks on root's files.
TEST(LockDir, AUsersProcessLocksInRootsFolderOrItsOwn) {
  struct Case {
    const char* name;
    uid_t maker;  // who made the folder through a first lock call
    uid_t caller;
    std::string result;
  };
  const Case cases[] = {
      {"root's folder", 0, kUser, kLocked},
      {"the caller's own folder", kUser, kUser, kLocked},
      {"another user's folder", kOtherUser, kUser, kRefused},
      {"a user's folder, root calls", kUser, 0, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      umask(022);
      ASSERT_EQ(LockAs(c.maker, VALT_LOCK_MASK_PW_SH), kLocked);
      EXPECT_EQ(LockAs(c.caller, VALT_LOCK_MASK_PW_SH), c.result);
      EXPECT_EQ(LockAs(c.caller, VALT_LOCK_MASK_PW_GR_SMB_EX), c.result);
    });
  }
}

}  // namespace
