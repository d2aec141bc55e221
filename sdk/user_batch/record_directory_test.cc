// Runs inside a simulated device. A directory, empty or not, where the
// account changes keep a commit's marker or a rename record (in the folder
// only root may write) is no record of theirs: it is moved aside and logged,
// the record read as absent, and the change goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "group/group_store.h"
#include "tests/support/account_paths.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"
#include "user_batch/cache_test_calls.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using valt::test::AddGroup;
using valt::test::AddUser;
using valt::test::kGroup;
using valt::test::kPasswd;
using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::RenameStaff;
using RecordDirectoryTest = valt::test::UserSceneTest;

constexpr char kPrivate[] = "/usr/valt/etc/private";

int RenameBob() {
  VALTUSER* user = nullptr;
  if (VALTUserAlloc(&user, "robert", "pw", -1, -1, "", nullptr, nullptr, 0, "") != 0) return -1;
  const valt::user::UniqueUser owned(user);
  return VALTUserSet("Bob", user);
}

// The device's own programs' way: their own lock, the cache's open, a delete
// and the dump.
int DeleteBobLowLevel() {
  if (VLIBFileLock(VALT_LOCK_MASK_PW_EX, VALT_LOCK_WAIT) != 0) return -1;
  const valt::user::UniqueUserDb db(VALTUserDBOpen());
  const int result =
      db && VALTUserDBDelete(db.get(), "BOB") == 0 && VALTUserDBDump(db.get()) == 0 ? 0 : -1;
  return VLIBFileUnlock(VALT_LOCK_PW) == 0 ? result : -1;
}

// A message at LOG_WARNING, as ErrLine has one at LOG_ERR.
std::string WarningLine(const std::string& text) {
  return "^user\\.warning " + valt::test::ErrLine(text).substr(sizeof "^user\\.err " - 1);
}

bool MakeDirectory(const std::string& path, bool full) {
  if (mkdir(path.c_str(), 0755) != 0) return false;
  if (!full) return true;
  return mkdir((path + "/sub").c_str(), 0700) == 0 &&
         valt::test::WriteWholeFile(path + "/sub/file", "x\n") &&
         symlink("/etc/passwd", (path + "/link").c_str()) == 0;
}

TEST_F(RecordDirectoryTest, ADirectoryAtARecordsPathIsMovedAsideAndTheChangeGoesOn) {
  struct Case {
    const char* name;
    const char* record;
    std::function<int()> change;
    const char* path;   // a file the change writes
    const char* shows;  // what that file holds after the change, and not before
    const char* log;    // what is logged, after the level
  };
  const Case cases[] = {
      {"a user added", "passwd.commit", [] { return AddUser("zed"); }, kPasswd, "\nzed:x:",
       "user_db_dump:{line} [/usr/valt/etc/private/passwd.commit] was a directory, no commit "
       "marker: moved aside"},
      {"a user deleted the low-level way", "passwd.commit", DeleteBobLowLevel, kPasswd,
       "/home/admin:/bin/sh\ncarol:x:1027:",
       "user_db_build:{line} [/usr/valt/etc/private/passwd.commit] was a directory, no commit "
       "marker: moved aside"},
      {"a group added", "group.commit", [] { return AddGroup("crew"); }, kGroup, "\ncrew:x:",
       "group_db_dump:{line} [/usr/valt/etc/private/group.commit] was a directory, no commit "
       "marker: moved aside"},
      {"a user renamed", "rename.pending", RenameBob, kGroup, "users:x:100:Admin,robert,carol\n",
       "rename record [/usr/valt/etc/private/rename.pending] was a directory: moved aside"},
      {"a group renamed", "group_rename.pending", RenameStaff, kGroup, "\ncrew:x:65536:",
       "rename record [/usr/valt/etc/private/group_rename.pending] was a directory: moved aside"},
  };
  for (const Case& c : cases) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (full ? ", a full directory" : ", an empty directory"));
      valt::test::WriteUserScene();
      const std::string record = std::string(kPrivate) + "/" + c.record;
      const std::string private_before = ListDir(kPrivate);
      ASSERT_TRUE(MakeDirectory(record, full));
      ASSERT_THAT(ReadFile(c.path), Not(HasSubstr(c.shows)));
      valt::test::DeviceSyslog log;

      EXPECT_EQ(c.change(), 0);
      EXPECT_THAT(ReadFile(c.path), HasSubstr(c.shows));
      EXPECT_THAT(log.Messages(), Contains(MatchesRegex(WarningLine(c.log))));
      struct stat st;
      EXPECT_NE(lstat(record.c_str(), &st), 0);
      // Nothing of the directory is left, and what its link named stays.
      EXPECT_EQ(ListDir(kPrivate), private_before);
      EXPECT_THAT(ReadFile(kPasswd), HasSubstr("root:x:0:0:root:/root:/bin/sh\n"));
      // The next change goes on too.
      EXPECT_EQ(AddUser("yan"), 0);
      ASSERT_EQ(system(("rm -rf " + record).c_str()), 0);
    }
  }
}

}  // namespace
