// The records that describe a database: sync time, deprecated flag and the
// domain expiry time, also as other processes see them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>

#include <cstdio>
#include <ctime>

#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

// The lengths are given explicitly: the sync and expire keys are 15 and 17 visible characters,
// while the deprecated key's 16 characters plus one take in its trailing NUL.
const std::string kSyncKey("#VALT@SYNC@TIME", 15);
const std::string kDeprecatedKey("#VALT@DEPRECATED", 17);
const std::string kExpireKey("#VALT@EXPIRE@TIME", 17);

// Only blocks that a get function returned for a 4-byte record are passed in, so exactly 4 bytes
// are read.
std::string BlockBytes(void* block) { return std::string(static_cast<char*>(block), 4); }

// dir_ is declared before db_, so db_ is destroyed first and the database is closed before its
// directory is removed.
class BdbSpecial : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenBdb(dir_.Path("x.db"));
    ASSERT_TRUE(db_);
  }
  TempDir dir_;
  UniqueBdb db_;
};

TEST_F(BdbSpecial, RecordsAreStoredUnderTheirExactKeysAsLittleEndianWords) {
  // Four distinct bytes make the stored order visible: little endian stores 0x12345678 as 78 56 34
  // 12.
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db_.get(), 0x12345678), 0);
  ASSERT_EQ(VALTBDbDeprecatedSet(db_.get(), 1), 0);
  // The expire setter reads the clock itself, so its stored value must equal one of the two
  // readings taken around the call.
  const time_t before = time(nullptr);
  ASSERT_EQ(VALTBDbDomainExpireTimeSet(db_.get()), 0);
  const time_t after = time(nullptr);

  EXPECT_EQ(Get(db_.get(), kSyncKey), "\x78\x56\x34\x12");
  EXPECT_EQ(Get(db_.get(), kDeprecatedKey), Int32Bytes(1));
  const std::string expire = Get(db_.get(), kExpireKey);
  ASSERT_EQ(expire.size(), 4u);
  EXPECT_TRUE(expire == Int32Bytes(static_cast<int32_t>(before)) ||
              expire == Int32Bytes(static_cast<int32_t>(after)));
  // The deprecated key alone carries its NUL.
  EXPECT_EQ(Get(db_.get(), kDeprecatedKey.substr(0, 16)), "<error 0x2000>");

  void* block = nullptr;
  ASSERT_EQ(VALTBDbConfSyncTimeGet(db_.get(), &block), 0);
  EXPECT_EQ(BlockBytes(block), "\x78\x56\x34\x12");
  VALTBDbFree(block);
  // Reset so the next get allocates afresh rather than reusing the block just freed.
  block = nullptr;
  ASSERT_EQ(VALTBDbDomainExpireTimeGet(db_.get(), &block), 0);
  EXPECT_EQ(BlockBytes(block), expire);
  VALTBDbFree(block);
  EXPECT_EQ(VALTBDbDeprecatedGet(db_.get()), 1);
}

// The third argument 1 opens dup.db with duplicate keys allowed; because the set deletes a '#' key
// before putting, each second set replaces the record and the walk finds one record per key, the
// deprecated key first since 'D' sorts before 'S'.
TEST_F(BdbSpecial, SettingAgainReplacesTheRecordEvenWithDuplicateKeys) {
  UniqueBdb dup = OpenBdb(dir_.Path("dup.db"), O_RDWR | O_CREAT, 1);
  ASSERT_EQ(VALTBDbDeprecatedSet(dup.get(), 0), 0);
  ASSERT_EQ(VALTBDbDeprecatedSet(dup.get(), 1), 0);
  ASSERT_EQ(VALTBDbConfSyncTimeSet(dup.get(), 5), 0);
  ASSERT_EQ(VALTBDbConfSyncTimeSet(dup.get(), 6), 0);
  int end = 0;
  EXPECT_EQ(Walk(dup.get(), 0, &end),
            (std::vector<std::string>{kDeprecatedKey + "=" + Int32Bytes(1),
                                      kSyncKey + "=" + Int32Bytes(6)}));
  EXPECT_EQ(VALTBDbDeprecatedGet(dup.get()), 1);
}

// -1 with ERR_NOT_FOUND while no sync time is stored; afterwards 0 only for an equal time and 1
// for any other, above or below.
TEST_F(BdbSpecial, RebuildIsNeededWhenTheSyncTimeDiffers) {
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db_.get(), 1000), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db_.get(), 1000), 0);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db_.get(), 1000), 0);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db_.get(), 1001), 1);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db_.get(), 999), 1);
}

TEST_F(BdbSpecial, MissingOrMalformedRecordsCannotBeRead) {
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbDeprecatedGet(db_.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  void* block = nullptr;
  EXPECT_EQ(VALTBDbConfSyncTimeGet(db_.get(), &block), -1);
  EXPECT_EQ(block, nullptr);

  // A stored value that is not 4 bytes is never read past its end.
  for (const std::string& key : {kSyncKey, kDeprecatedKey, kExpireKey}) {
    // Put writes 1-byte values straight under the special keys, past the setters, so each reader
    // meets a record of the wrong length.
    ASSERT_EQ(Put(db_.get(), key, "\x01"), 0);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VALTBDbDeprecatedGet(db_.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  // A malformed sync time gives -1 from the rebuild check, not a rebuild.
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db_.get(), 1), -1);
  EXPECT_EQ(VALTBDbConfSyncTimeGet(db_.get(), &block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(VALTBDbDomainExpireTimeGet(db_.get(), &block), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(db_.get()), 0);  // unreadable: not imported again
}

// Results show the rule: a stored time up to 300 seconds old gives 0, while 301 seconds old or any
// time in the future gives 1.
TEST_F(BdbSpecial, DomainDataExpiresAfterThreeHundredSeconds) {
  struct Case {
    int age;  // seconds since the import; negative: in the future
    int result;
  };
  const Case cases[] = {{0, 0}, {300, 0}, {301, 1}, {-10, 1}, {100000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    // The function reads the clock itself: retry when a second ticks over.
    for (;;) {
      const time_t now = time(nullptr);
      // The stored time is now minus the age, so an age of 300 against a clock one second later
      // would be read as 301; the loop keeps only runs where the second did not change.
      ASSERT_EQ(Put(db_.get(), kExpireKey, Int32Bytes(static_cast<int32_t>(now - c.age))), 0);
      const int result = VALTBDbDomainIsNeedToRebuild(db_.get());
      if (time(nullptr) != now) continue;
      EXPECT_EQ(result, c.result);
      break;
    }
  }
  // A missing expire record asks for a rebuild, unlike the malformed one above, which gives 0.
  ASSERT_EQ(VALTBDbDelete(db_.get(), kExpireKey.data(), 17), 0);
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(db_.get()), 1);
  VLIBErrorSet(0);
  // A null handle gives 0 with ERR_BAD_PARAMETER rather than -1.
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(nullptr), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  // Setting stores the current time, an age of 0, so no rebuild is asked for.
  ASSERT_EQ(VALTBDbDomainExpireTimeSet(db_.get()), 0);
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(db_.get()), 0);
}

TEST_F(BdbSpecial, RefusesANullHandle) {
  void* block = nullptr;
  EXPECT_EQ(VALTBDbConfSyncTimeSet(nullptr, 1), -1);
  EXPECT_EQ(VALTBDbConfSyncTimeGet(nullptr, &block), -1);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(nullptr, 1), -1);
  EXPECT_EQ(VALTBDbDeprecatedSet(nullptr, 1), -1);
  EXPECT_EQ(VALTBDbDeprecatedGet(nullptr), -1);
  EXPECT_EQ(VALTBDbDomainExpireTimeSet(nullptr), -1);
  EXPECT_EQ(VALTBDbDomainExpireTimeGet(nullptr, &block), -1);
}

// Fills a database the way an owner builds one: records, sync time, flag 0.
void Build(const std::string& path, const char* value) {
  UniqueBdb db = OpenBdb(path);
  ASSERT_TRUE(db);
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(Put(db.get(), "USER" + std::to_string(i), value), 0);
  }
  // Sync time 100 and flag 0 are the state of a fresh live file.
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db.get(), 100), 0);
  ASSERT_EQ(VALTBDbDeprecatedSet(db.get(), 0), 0);
}

// A rebuild writes a new file, renames it over the live one and flags the
// replaced file, which only a process still holding it can see.
void Rebuild(const TempDir& dir, VALTBDB* old_handle) {
  // The new file is built under tmp.db and renamed over live.db, so handles opened earlier on
  // live.db still hold the old file.
  Build(dir.Path("tmp.db"), "new");
  ASSERT_EQ(rename(dir.Path("tmp.db").c_str(), dir.Path("live.db").c_str()), 0);
  // Set only after the rename, through a handle on the old file: new opens of live.db see the new
  // file's 0.
  ASSERT_EQ(VALTBDbDeprecatedSet(old_handle, 1), 0);
}

TEST(BdbDeprecated, AHandleOnTheReplacedFileSeesTheFlag) {
  TempDir dir;
  Build(dir.Path("live.db"), "old");
  UniqueBdb reader = OpenBdb(dir.Path("live.db"), O_RDWR);
  ASSERT_EQ(VALTBDbDeprecatedGet(reader.get()), 0);  // its cache now holds the flag's page
  EXPECT_EQ(Get(reader.get(), "USER7"), "old");
  {
    // Scoped so the rebuilder's handle is closed before the reader looks; the next test keeps it
    // open instead.
    UniqueBdb rebuilder_old = OpenBdb(dir.Path("live.db"), O_RDWR);
    Rebuild(dir, rebuilder_old.get());
  }
  EXPECT_EQ(VALTBDbDeprecatedGet(reader.get()), 1);
  // Fresh opens reach the renamed file, whose flag is 0 and whose records hold "new".
  EXPECT_EQ(VALTBDbDeprecatedGet(OpenBdb(dir.Path("live.db"), O_RDWR).get()), 0);
  EXPECT_EQ(Get(OpenBdb(dir.Path("live.db"), O_RDWR).get(), "USER7"), "new");
}

// The rebuilding process may keep its handles on the replaced files open a
// while: the flag must not wait in its cache until they are closed.
TEST(BdbDeprecated, TheFlagReachesTheFileWhileItsWriterStillHoldsIt) {
  TempDir dir;
  Build(dir.Path("live.db"), "old");
  UniqueBdb reader = OpenBdb(dir.Path("live.db"), O_RDWR);
  ASSERT_EQ(VALTBDbDeprecatedGet(reader.get()), 0);
  // Still open when the reader looks: the flag must already be on the disk, not waiting in this
  // handle's cache until close.
  UniqueBdb rebuilder_old = OpenBdb(dir.Path("live.db"), O_RDWR);
  Rebuild(dir, rebuilder_old.get());
  EXPECT_EQ(VALTBDbDeprecatedGet(reader.get()), 1);
}

TEST(BdbDeprecated, AnotherProcessHoldingTheReplacedFileSeesTheFlag) {
  TempDir dir;
  Build(dir.Path("live.db"), "old");
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  // The child is the reader: it sends the flag before, waits for 'g', then sends it again, so the
  // parent's rebuild falls between its two reads.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader: holds the live file, checks the flag before and after.
    VALTBDB* db = VALTBDbOpen(dir.Path("live.db").c_str(), O_RDWR, 0);
    // 'x' stands for a failed open, which makes the parent's check for '0' fail instead of
    // blocking.
    const char before = db != nullptr ? static_cast<char>('0' + VALTBDbDeprecatedGet(db)) : 'x';
    char go = 0;
    // Exit code 3 marks a failed pipe read or write, which the parent's exit-status check catches.
    if (write(to_parent[1], &before, 1) != 1 || read(to_child[0], &go, 1) != 1) _exit(3);
    const char after = static_cast<char>('0' + VALTBDbDeprecatedGet(db));
    if (write(to_parent[1], &after, 1) != 1) _exit(3);
    VALTBDbClose(db);
    // _exit leaves the child without running the parent's atexit handlers or flushing copied stdio
    // buffers.
    _exit(0);
  }
  char before = 0;
  ASSERT_EQ(read(to_parent[0], &before, 1), 1);
  EXPECT_EQ(before, '0');
  {
    UniqueBdb rebuilder_old = OpenBdb(dir.Path("live.db"), O_RDWR);
    Rebuild(dir, rebuilder_old.get());
  }
  // Sent only after the rebuilder's handle is closed and the rename is done.
  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  char after = 0;
  ASSERT_EQ(read(to_parent[0], &after, 1), 1);
  EXPECT_EQ(after, '1');
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

}  // namespace
}  // namespace valt::test
