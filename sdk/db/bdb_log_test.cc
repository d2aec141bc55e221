// What the database layer tells the device's system log: every failed library
// call with its errno, nothing for a missing key or the end of a walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>

#include <string>

#include "tests/support/bdb_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// The database is written once while open for writing, then reopened O_RDONLY. Each later write
// then fails with errno 13, and each failure is expected to give exactly one log line.
TEST(BdbLog, FailedLibraryCallsAreLoggedWithTheirErrno) {
  VALT_REQUIRE_DEVICE();
  TempDir dir;
  ASSERT_EQ(Put(OpenBdb(dir.Path("x.db")).get(), "K", "V"), 0);
  UniqueBdb db = OpenBdb(dir.Path("x.db"), O_RDONLY);
  ASSERT_TRUE(db);
  DeviceSyslog log;
  EXPECT_EQ(Put(db.get(), "K", "W"), -1);
  EXPECT_EQ(VALTBDbDelete(db.get(), "K", 1), -1);
  // Setting the deprecated flag is expected to fail inside bdb_set at db->del. So its first
  // library call that fails is a delete, not a put.
  EXPECT_EQ(VALTBDbDeprecatedSet(db.get(), 1), -1);
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(ErrLine("bdb_set:{line} errno=13/Permission denied, "
                                               "db->put failed.")),
                          MatchesRegex(ErrLine("bdb_delete:{line} errno=13/Permission denied, "
                                               "db->del failed.")),
                          MatchesRegex(ErrLine("bdb_set:{line} errno=13/Permission denied, "
                                               "db->del failed."))));
}

// A directory reaches dbopen, and errno 21 leads to the notice. A missing file is refused before
// dbopen is called, so it adds no line.
TEST(BdbLog, AnOpenFailureIsANoticeOnlyWhenItsErrnoHasNoCode) {
  VALT_REQUIRE_DEVICE();
  TempDir dir;
  DeviceSyslog log;
  EXPECT_EQ(VALTBDbOpen(dir.path().c_str(), O_RDWR, 0), nullptr);
  EXPECT_EQ(VALTBDbOpen(dir.Path("missing.db").c_str(), O_RDWR, 0), nullptr);
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex("^user\\.notice bdb_open:[0-9]+ errno=21/Is a directory, "
                                       "dbopen failed\\.$")));
}

TEST(BdbLog, AFailedCopyNamesTheGrowthsCode) {
  VALT_REQUIRE_DEVICE();
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_EQ(Put(db.get(), "K", "V"), 0);
  char unowned[8];
  // The copy's growth refuses this stack buffer, which has no recorded size. The log names the
  // growth's code rather than an errno.
  void* block = unowned;  // a block without a recorded size
  int length = 0;
  DeviceSyslog log;
  EXPECT_EQ(VALTBDbGet(db.get(), "K", 1, &block, &length), -1);
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(ErrLine("bdb_dbt_copyout:{line} VALTCheckAndRealloc failed. "
                                               "valterr=0x0D00"))));
}

TEST(BdbLog, AListThatCannotBeStoredNamesItsSection) {
  VALT_REQUIRE_DEVICE();
  TempDir dir;
  // The file is created and closed right away, so it exists when it is reopened read-only.
  OpenBdb(dir.Path("share.db")).reset();
  UniqueBdb db = OpenBdb(dir.Path("share.db"), O_RDONLY);
  ASSERT_TRUE(db);
  PVLIBSZLIST list = PslVLIBSzListAlloc(0);
  ASSERT_EQ(VLIBSzListPush(&list, "global"), 0);
  DeviceSyslog log;
  // Two lines are expected: the failed delete logged by bdb_set, then list_db_set's own line
  // naming the section.
  EXPECT_EQ(VALTListDBSet(db.get(), "global", list), -1);
  VLIBSzListFree(list);
  // The code is printed in decimal: 46080 is 0xB400.
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(ErrLine("bdb_set:{line} errno=13/Permission denied, "
                                               "db->del failed.")),
                          MatchesRegex(ErrLine("list_db_set ({line}): errno=46080, VALTBDbSet() "
                                               "failed, section[global]"))));
}

TEST(BdbLog, AMissingKeyAndTheEndOfAWalkAreNotLogged) {
  VALT_REQUIRE_DEVICE();
  TempDir dir;
  UniqueBdb db = OpenBdb(dir.Path("x.db"));
  ASSERT_EQ(Put(db.get(), "K", "V"), 0);
  DeviceSyslog log;
  // A missing key, a delete of a missing key and the end of a walk all fail quietly. Each one
  // leaves its code, such as ERR_DB_END, but no log line.
  EXPECT_EQ(Get(db.get(), "NONE"), "<error 0x2000>");
  EXPECT_EQ(VALTBDbDelete(db.get(), "NONE", 4), -1);
  int end = 0;
  Walk(db.get(), 1, &end);
  EXPECT_EQ(end, ERR_DB_END);
  EXPECT_THAT(log.Messages(), IsEmpty());
}

}  // namespace
}  // namespace valt::test
