// Runs inside a simulated device; every case works in a private, empty "/tmp"
// of its own, where another user of the device plants the lock folder first.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/move_aside.h"
#include "db/cache_files.h"
#include "tests/support/device_log.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::Contains;
using testing::MatchesRegex;
using valt::test::AsUser;
using valt::test::ListDir;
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

// Makes renameat2 fail with ENOSYS in this process, as on a kernel that
// lacks it.
bool WithoutRenameat2() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A lock call of this process as the given user: its outcome, or VLIBFileLock's
// and VLIBFileUnlock's results when it locked.
std::string LockAs(uid_t user, int mask, bool without_renameat2 = false) {
  return RunWithWatchdog([&] {
    if (user != 0 && (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
                      setresuid(user, user, user) != 0)) {
      return std::string("no such user");
    }
    if (without_renameat2 && !WithoutRenameat2()) return std::string("no filter");
    VLIBErrorSet(0);
    const int locked = VLIBFileLock(mask, 0);
    const std::string outcome = Outcome(locked, VLIBErrorGet(), VLIBErrorFileGet());
    if (locked == 0 && VLIBFileUnlock(mask) != 0) return outcome + " (no unlock)";
    return outcome;
  });
}

const std::string kLocked = "0 0x0000 (none)";
const std::string kRefused = "-1 0x0C00 file_lock_check_dir";

// A message at LOG_WARNING, as ErrLine has one at LOG_ERR.
std::string WarningLine(const std::string& text) {
  return "^user\\.warning " + valt::test::ErrLine(text).substr(sizeof "^user\\.err " - 1);
}

bool IsRootsOwnFolder(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && st.st_mode == (S_IFDIR | 0755) && st.st_uid == 0 &&
         st.st_gid == 0;
}

// Whatever another user leaves in the folder's place, or a folder root made
// that others may write, is never used. A user's process leaves it as it is
// and fails, saying why; root moves it aside, says so at LOG_WARNING, puts a
// folder of its own, 0755, in its place and locks there, as the user's
// process then does too. Nothing is followed through a link.
TEST(LockDir, RootPutsItsOwnFolderInPlaceOfOneItCannotTrust) {
  struct Case {
    const char* name;
    uid_t planter;
    std::function<bool()> plant;
    const char* why;   // what the log says, after the unit, line and path
    const char* left;  // what "/tmp" holds afterwards
  };
  const Case cases[] = {
      {"another user's folder", kUser, [] { return MakeFolder("/tmp/lock", 0755); },
       "another user's folder", "lock precious"},
      {"another user's folder open to all", kUser, [] { return MakeFolder("/tmp/lock", 0777); },
       "another user's folder", "lock precious"},
      {"another user's folder holding files", kUser,
       [] {
         return MakeFolder("/tmp/lock", 0755) && MakeFolder("/tmp/lock/sub", 0700) &&
                close(open("/tmp/lock/sub/f", O_WRONLY | O_CREAT | O_EXCL, 0600)) == 0 &&
                close(open("/tmp/lock/lock_pw", O_WRONLY | O_CREAT | O_EXCL, 0666)) == 0 &&
                symlink("/tmp/precious", "/tmp/lock/lock_gr") == 0;
       },
       "another user's folder", "lock precious"},
      {"a link to another user's folder", kUser,
       [] { return MakeFolder("/tmp/evil", 0777) && symlink("/tmp/evil", "/tmp/lock") == 0; },
       "a link", "evil lock precious"},
      {"another user's FIFO", kUser, [] { return mkfifo("/tmp/lock", 0666) == 0; }, "no directory",
       "lock precious"},
      {"another user's link to root's private file", kUser,
       [] { return symlink("/tmp/precious", "/tmp/lock") == 0; }, "a link", "lock precious"},
      {"another user's file", kUser,
       [] { return close(open("/tmp/lock", O_WRONLY | O_CREAT | O_EXCL, 0666)) == 0; },
       "no directory", "lock precious"},
      {"root's folder open to all", 0, [] { return MakeFolder("/tmp/lock", 01777); },
       "its group or others may write to it", "lock precious"},
      {"root's folder its group may write", 0, [] { return MakeFolder("/tmp/lock", 0775); },
       "its group or others may write to it", "lock precious"},
  };
  for (const Case& c : cases) {
    for (const bool old_kernel : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (old_kernel ? ", no renameat2" : ""));
      RunInFreshTmp([&] {
        umask(022);
        ASSERT_EQ(close(open("/tmp/precious", O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
        ASSERT_TRUE(AsUser(c.planter, c.plant));
        const std::string before = PictureOf("/tmp");
        valt::test::DeviceSyslog log;

        EXPECT_EQ(LockAs(kOtherUser, VALT_LOCK_MASK_PW_SH), kRefused);
        EXPECT_EQ(PictureOf("/tmp"), before);
        EXPECT_THAT(log.Messages(),
                    Contains(MatchesRegex(valt::test::ErrLine(
                        "file_lock_check_dir:{line} lock folder [/tmp/lock] not used: " +
                        std::string(c.why)))));

        EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH, old_kernel), kLocked);
        EXPECT_TRUE(IsRootsOwnFolder("/tmp/lock"));
        EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_GR_SMB_EX), kLocked);
        EXPECT_EQ(VLIBFileLockCheckDir(), 0);
        EXPECT_TRUE(valt::CacheBuildLock(kBuildLock, "user_db_rebuild").held());
        EXPECT_EQ(LockAs(kUser, VALT_LOCK_MASK_PW_SH), kLocked);

        EXPECT_THAT(log.Messages(),
                    Contains(MatchesRegex(WarningLine(
                        "file_lock_check_dir:{line} lock folder [/tmp/lock] moved aside: " +
                        std::string(c.why)))));
        EXPECT_TRUE(IsRootsOwnFolder("/tmp/lock"));
        EXPECT_EQ(valt::test::ReadFile("/tmp/precious"), "");
        // Nothing of a folder moved aside or of root's folder in the making
        // is left beside it.
        EXPECT_EQ(ListDir("/tmp"), c.left);
      });
    }
  }
}

// After a restart the first SDK call may come from a user's program: it does
// not make the folder (which would be the user's), fails and says why; root's
// next call makes it, and the user's program locks there.
TEST(LockDir, OnlyRootMakesTheFolder) {
  RunInFreshTmp([] {
    umask(022);
    valt::test::DeviceSyslog log;
    EXPECT_EQ(LockAs(kUser, VALT_LOCK_MASK_PW_SH), kRefused);
    EXPECT_FALSE(
        AsUser(kUser, [] { return valt::CacheBuildLock(kBuildLock, "user_db_rebuild").held(); }));
    EXPECT_EQ(ListDir("/tmp"), "");
    const std::vector<std::string> messages = log.Messages();
    for (const char* unit : {"file_lock_check_dir", "user_db_rebuild"}) {
      EXPECT_THAT(messages,
                  Contains(MatchesRegex(valt::test::ErrLine(
                      std::string(unit) + ":{line} lock folder [/tmp/lock] missing: only root "
                                          "makes it"))));
    }

    EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH), kLocked);
    EXPECT_TRUE(IsRootsOwnFolder("/tmp/lock"));
    EXPECT_EQ(LockAs(kUser, VALT_LOCK_MASK_PW_SH), kLocked);
  });
}

// A user who keeps making the folder again the moment root's is gone (as
// after a restart) never makes root's first call fail.
TEST(LockDir, AUserWhoKeepsPlantingTheFolderNeverMakesRootFail) {
  RunInFreshTmp([] {
    valt::test::Child planter([] {
      if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
          setresuid(kUser, kUser, kUser) != 0) {
        return;
      }
      for (;;) {
        mkdir("/tmp/lock", 0777);
        mkdir("/tmp/lock/sub", 0777);
      }
    });
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      // Root's folder gone, as after a restart; the planter takes the name.
      ASSERT_EQ(valt::MoveAside("/tmp/lock").error, 0);
      for (struct stat st; lstat("/tmp/lock", &st) != 0;) usleep(100);
      EXPECT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH), kLocked);
      EXPECT_TRUE(IsRootsOwnFolder("/tmp/lock"));
    }
  });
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

// A user's process locks in root's folder alone, shared and exclusive, on
// root's files. Its own folder (made by hand: the SDK makes none for it) or
// another user's is left as it is: the call fails and says why.
TEST(LockDir, AUsersProcessLocksInRootsFolderOnly) {
  struct Case {
    const char* name;
    uid_t maker;  // who made the folder: root through a first lock call
    std::string result;
    const char* why;  // what the log says, after the path; nullptr: nothing
  };
  const Case cases[] = {
      {"root's folder", 0, kLocked, nullptr},
      {"the caller's own folder", kUser, kRefused, "the caller's own folder, not root's"},
      {"another user's folder", kOtherUser, kRefused, "another user's folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      umask(022);
      if (c.maker == 0) {
        ASSERT_EQ(LockAs(0, VALT_LOCK_MASK_PW_SH), kLocked);
      } else {
        ASSERT_TRUE(AsUser(c.maker, [] { return MakeFolder("/tmp/lock", 0755); }));
      }
      const std::string before = PictureOf("/tmp");
      valt::test::DeviceSyslog log;

      EXPECT_EQ(LockAs(kUser, VALT_LOCK_MASK_PW_SH), c.result);
      EXPECT_EQ(LockAs(kUser, VALT_LOCK_MASK_PW_GR_SMB_EX), c.result);

      EXPECT_EQ(PictureOf("/tmp"), before);
      if (c.why != nullptr) {
        EXPECT_THAT(log.Messages(),
                    Contains(MatchesRegex(valt::test::ErrLine(
                        "file_lock_check_dir:{line} lock folder [/tmp/lock] not used: " +
                        std::string(c.why)))));
      }
    });
  }
}

}  // namespace
