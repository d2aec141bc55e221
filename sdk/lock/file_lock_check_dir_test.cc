// Runs inside a simulated device; every case works in a private, empty "/tmp"
// of its own, so that it may remove and plant things under "/tmp/lock".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <functional>
#include <string>

#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::Exists;
using valt::test::ListDir;
using valt::test::OpenLockFiles;
using valt::test::ReadFile;
using valt::test::RunInFreshTmp;

constexpr char kAllLockFiles[] =
    "lock_apple lock_connect lock_dusergid lock_duseruid lock_exports lock_fstab lock_gr "
    "lock_host lock_hotswap lock_nw lock_pw lock_rc lock_smb lock_snmp lock_tapebkp "
    "lock_usbidmap lock_valtinfo lock_win";

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Something put in a place of the lock directory before the first lock.
struct Plant {
  const char* name;
  std::function<void()> plant;
};

TEST(FileLockCheckDir, TheFirstLockMakesTheDirectoryAndEveryFile) {
  RunInFreshTmp([] {
    umask(077);  // the directory's mode does not depend on it
    ASSERT_FALSE(Exists("/tmp/lock"));
    ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, 0), 0);

    EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
    EXPECT_EQ(ListDir("/tmp/lock"), kAllLockFiles);
    for (const char* name : {"lock_valtinfo", "lock_pw", "lock_hotswap"}) {
      const std::string path = std::string(VALT_LOCK_DIR) + name;
      EXPECT_TRUE(S_ISREG(ModeOf(path))) << path;
      EXPECT_EQ(ReadFile(path), "");
    }
    EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);

    // Only what is missing is made again.
    ASSERT_EQ(unlink("/tmp/lock/lock_gr"), 0);
    EXPECT_EQ(VLIBFileLockCheckDir(), 0);
    EXPECT_EQ(ListDir("/tmp/lock"), kAllLockFiles);
  });
}

// A lock file is made like any new file of the process: 0666 less the umask.
TEST(FileLockCheckDir, LockFilesGetTheDefaultModeOfANewFile) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0666}, {002, 0664}, {022, 0644}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask);
    RunInFreshTmp([&] {
      umask(c.umask);
      ASSERT_EQ(VLIBFileLockCheckDir(), 0);
      for (const char* name : {"lock_valtinfo", "lock_pw", "lock_hotswap"}) {
        EXPECT_EQ(ModeOf(std::string(VALT_LOCK_DIR) + name), S_IFREG | c.mode) << name;
      }
    });
  }
}

TEST(FileLockCheckDir, AnExistingLockFileIsNeverTruncated) {
  RunInFreshTmp([] {
    ASSERT_EQ(VLIBFileLockCheckDir(), 0);
    {
      FILE* f = fopen("/tmp/lock/lock_pw", "w");
      ASSERT_NE(f, nullptr);
      fputs("kept\n", f);
      fclose(f);
    }
    ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_EX, 0), 0);
    EXPECT_EQ(VLIBFileLockCheckDir(), 0);
    EXPECT_EQ(ReadFile("/tmp/lock/lock_pw"), "kept\n");
    EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  });
}

// Something planted in a lock file's place is never followed, created through
// or truncated: the check fails with ERR_OPEN_FAILED, and with it every lock
// call, until the file is a regular file again.
TEST(FileLockCheckDir, SomethingElseInALockFilesPlaceIsRefused) {
  const Plant cases[] = {
      {"link to a file", [] { ASSERT_EQ(symlink("/tmp/precious", "/tmp/lock/lock_pw"), 0); }},
      {"dangling link", [] { ASSERT_EQ(symlink("/tmp/missing", "/tmp/lock/lock_pw"), 0); }},
      {"link to a directory", [] { ASSERT_EQ(symlink("/tmp/dir", "/tmp/lock/lock_pw"), 0); }},
      {"directory", [] { ASSERT_EQ(mkdir("/tmp/lock/lock_pw", 0755), 0); }},
      {"fifo", [] { ASSERT_EQ(mkfifo("/tmp/lock/lock_pw", 0644), 0); }},
  };
  for (const Plant& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      ASSERT_EQ(mkdir("/tmp/lock", 0755), 0);
      ASSERT_EQ(mkdir("/tmp/dir", 0755), 0);
      {
        FILE* f = fopen("/tmp/precious", "w");
        ASSERT_NE(f, nullptr);
        fputs("precious\n", f);
        fclose(f);
      }
      c.plant();

      EXPECT_EQ(VLIBFileLockCheckDir(), -1);
      EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
      EXPECT_STREQ(VLIBErrorFileGet(), "file_lock_check_dir");
      for (int mask : {VALT_LOCK_MASK_PW_EX, VALT_LOCK_MASK_VALTINFO_EX}) {
        VLIBErrorSet(0);
        EXPECT_EQ(VLIBFileLock(mask, 0), -1);
        EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
      }
      EXPECT_EQ(OpenLockFiles(), "");
      EXPECT_EQ(ReadFile("/tmp/precious"), "precious\n");
      EXPECT_FALSE(Exists("/tmp/missing"));
      EXPECT_EQ(ListDir("/tmp/dir"), "");
      EXPECT_EQ(ListDir("/tmp"), "dir lock precious");
    });
  }
}

// The directory itself: anything but a directory in its place, a link to one
// included, is moved aside, and root's own directory with every lock file is
// made in its place; nothing is made through a link.
TEST(FileLockCheckDir, SomethingElseInTheDirectorysPlaceIsMovedAside) {
  const Plant cases[] = {
      {"link to a directory", [] { ASSERT_EQ(symlink("/tmp/dir", "/tmp/lock"), 0); }},
      {"dangling link", [] { ASSERT_EQ(symlink("/tmp/missing", "/tmp/lock"), 0); }},
      {"regular file", [] { ASSERT_EQ(close(creat("/tmp/lock", 0644)), 0); }},
  };
  for (const Plant& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      ASSERT_EQ(mkdir("/tmp/dir", 0700), 0);
      c.plant();

      EXPECT_EQ(VLIBFileLockCheckDir(), 0);
      EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
      EXPECT_EQ(ListDir("/tmp/lock"), kAllLockFiles);
      EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);
      EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);

      EXPECT_EQ(ListDir("/tmp"), "dir lock");
      EXPECT_EQ(ListDir("/tmp/dir"), "");
      EXPECT_EQ(ModeOf("/tmp/dir"), S_IFDIR | 0700);
    });
  }
}

// Several programs that start at once may all find the directory missing,
// or all find one they cannot trust: each of them gets its locks, and all in
// the one directory that stays.
TEST(FileLockCheckDir, ConcurrentFirstCallsAllSucceed) {
  const Plant cases[] = {
      {"nothing", [] {}},
      {"another user's directory",
       [] {
         ASSERT_EQ(mkdir("/tmp/lock", 0777), 0);
         ASSERT_EQ(chown("/tmp/lock", 65534, 65534), 0);
       }},
  };
  for (const Plant& c : cases) {
    SCOPED_TRACE(c.name);
    RunInFreshTmp([&] {
      c.plant();
      valt::test::RunInChildren(8, [] {
        EXPECT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_GR_SH, 0), 0);
        EXPECT_EQ(OpenLockFiles(), "lock_gr lock_pw");
      });
      EXPECT_EQ(ModeOf("/tmp/lock"), S_IFDIR | 0755);
      EXPECT_EQ(ListDir("/tmp/lock"), kAllLockFiles);
      EXPECT_EQ(ListDir("/tmp"), "lock");
    });
  }
}

}  // namespace
