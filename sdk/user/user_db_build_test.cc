// The user cache inside the device: built from the account files at their
// fixed paths, kept fresh by their times, and the domain's users imported
// through stand-ins for the device's programs.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/user.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using valt::test::Exists;
using valt::test::FakeAnswer;
using valt::test::FakeProgram;
using valt::test::WriteDeviceFile;
using valt::user::UniqueUserDb;

using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kSceneTime;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::test::kSmbConf;
using valt::test::Mtime;
using valt::test::SetMtime;
// Prefix of the live cache; each of the five cache files is this prefix followed by one of
// kSuffixes.
constexpr char kLive[] = "/tmp/.db.user";
// Prefix of a rebuild's temporary set. SetUp clears it too, so a leftover from an earlier test
// cannot reach a later one.
constexpr char kTmp[] = "/tmp/.db.user.tmp";
constexpr const char* kSuffixes[] = {".name", ".mail", ".shadow", ".smb", ".uid"};

// Thirty-two 'X' characters fill both hash fields of the smbpasswd line that SetUp writes.
const std::string kNoHash(32, 'X');

// The stored passwd line of a name, "" when there is none.
std::string PasswdLine(VALTUSERDB* db, const char* name) {
  // KeyOf gives no value when it cannot make a key from the name, and the helper then answers ""
  // like a missing record.
  const std::optional<std::string> key = valt::user::KeyOf(name);
  if (!key) return "";
  valt::DbBlock value;
  // Any failure of the lookup, not found or otherwise, reads as "", so tests can assert absence by
  // comparing with "".
  if (valt::GetText(db->pPWDName, *key, &value) != 0) return "";
  return std::string(value.text());
}

// The uid index as (uid key, name key) pairs in key order.
std::vector<std::pair<std::string, std::string>> UidIndex(VALTUSERDB* db) {
  std::vector<std::pair<std::string, std::string>> records;
  // EXPECT rather than ASSERT, since ASSERT cannot return from a function that returns a value.
  EXPECT_EQ(VALTBDbCursorSetType(db->pPWDUID, VALT_BDB_CURSOR_FIRST), 0);
  valt::DbBlock key;
  valt::DbBlock value;
  // The walk stops at the first nonzero return, the end or an error alike. Uid keys are six
  // zero-padded digits ("001024"), so key order is numeric uid order, and users of one uid follow
  // by name key.
  while (VALTBDbCursorGet(db->pPWDUID, 1, &key.data, &key.size, &value.data, &value.size) == 0) {
    records.emplace_back(std::string(key.text()), std::string(value.text()));
  }
  return records;
}

class UserCacheTest : public testing::Test {
 protected:
  // Every test starts with no cache under either prefix, no smb.conf and the same account files,
  // so the first Open always builds.
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::create_directories("/usr/valt/etc/private");
    for (const char* prefix : {kLive, kTmp}) RemoveCache(prefix);
    // Without smb.conf the base tests ask no domain; UserDomainImportTest writes its own before
    // opening.
    std::remove(kSmbConf);
    // The file holds a comment, root, Admin with the gecos "Admin;, boss" (read back as "Admin:
    // boss"), bob and shared on one uid 1026, then "broken" and "two", which lack fields.
    WriteDeviceFile(kPasswd,
                    "# the accounts\nroot:x:0:0:root:/root:/bin/sh\n"
                    "Admin:x:1024:100:Admin;, boss:/home/admin:/bin/sh\n"
                    "bob:x:1026:100::/home/bob:/bin/sh\nshared:x:1026:100:::\nbroken\n"
                    "two:x\n");
    // "# comment:x" is a comment that happens to hold the separator, and "nocolon" lacks it; both
    // must stay out of the shadow file.
    WriteDeviceFile(kShadow,
                    "# comment:x\nroot:$1$r$rrr:14000:0:99999:7:::\n"
                    "Admin:$1$a$aaa:15000:0:99999:7:::\nbob:$1$b$bbb:15000:0:99999:7::16000:\n"
                    "shared:$1$s$sss:15000:0:99999:7:::\nnocolon\n");
    // Mail lines name the user before '=', not ':'.
    WriteDeviceFile(kMail, "# record user email\nAdmin=\"admin@x.org\"\n");
    WriteDeviceFile(kSmb, "Admin:1024:" + kNoHash + ":" + kNoHash + ":[U          ]:LCT-1:\n");
    // The files of one second, the cache built in a later one.
    for (const char* path : {kPasswd, kShadow, kMail, kSmb}) SetMtime(path, kSceneTime);
  }

  // std::remove's result is ignored, so absent files are fine.
  static void RemoveCache(const char* prefix) {
    for (const char* suffix : kSuffixes) std::remove((std::string(prefix) + suffix).c_str());
  }

  // Holding the handle in UniqueUserDb releases it at scope end; a failed open gives an empty
  // holder that ASSERT_TRUE catches.
  static UniqueUserDb Open() { return UniqueUserDb(VALTUserDBOpen()); }
};

TEST_F(UserCacheTest, FirstOpenBuildsTheFiveFilesFromTheAccountFiles) {
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  for (const char* suffix : kSuffixes) EXPECT_TRUE(Exists(std::string(kLive) + suffix)) << suffix;
  // Only the shadow and smb files hold password hashes, and they are expected to be the owner's
  // alone.
  for (const char* suffix : {".shadow", ".smb"}) {
    struct stat st = {};
    ASSERT_EQ(stat((std::string(kLive) + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << suffix;
  }
  // Any letter case finds the user, stored in its own.
  for (const char* name : {"admin", "ADMIN", "aDmIn"}) {
    PVALTUSER user = nullptr;
    // All three spellings give the same key, so each lookup lands on the one record stored as
    // "Admin".
    ASSERT_EQ(VALTUserDBGet(db.get(), valt::user::KeyOf(name)->c_str(), &user), 0) << name;
    EXPECT_STREQ(user->szName, "Admin");
    EXPECT_STREQ(user->szPasswd, "$1$a$aaa");
    EXPECT_STREQ(user->szGecos, "Admin: boss");
    EXPECT_STREQ(user->szMail, "admin@x.org");
    EXPECT_EQ(user->uid, 1024);
    VALTUserFree(user);
  }
  // Lines without a name, or without a uid field, and comments are not users.
  EXPECT_EQ(PasswdLine(db.get(), "broken"), "");
  EXPECT_EQ(PasswdLine(db.get(), "two"), "");
  EXPECT_EQ(PasswdLine(db.get(), "# the accounts"), "");
  valt::DbBlock comment;
  // Had the comment line been stored, its key would be "# COMMENT"; the lookup must fail.
  EXPECT_NE(valt::GetText(db->pPWDShadow, "# COMMENT", &comment), 0);
  // Two users of one uid both stand in the index, each once.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"000000", "ROOT"}, {"001024", "ADMIN"}, {"001026", "BOB"}, {"001026", "SHARED"}};
  // bob and shared both map to 001026, and the index keeps one record for each under that uid.
  EXPECT_EQ(UidIndex(db.get()), expected);
  // Each file carries its account file's time.
  const struct {
    VALTBDB* file;
    const char* path;
  } synced[] = {{db->pPWDName, kPasswd},
                {db->pPWDUID, kPasswd},
                {db->pPWDShadow, kShadow},
                {db->pPWDMail, kMail},
                {db->pPWDSMB, kSmb}};
  // 0 means the file's stored time equals the account file's mtime; the name and uid files both
  // follow passwd.
  for (const auto& s : synced)
    EXPECT_EQ(VALTBDbIsNeedToRebuild(s.file, Mtime(s.path)), 0) << s.path;
  // Up to date: the check leaves the caller's database alone.
  PVALTUSERDB same = db.get();
  // With every time matching, the check returns 0 and does not replace the pointer.
  EXPECT_EQ(VALTUserDBCheckAndRebuild(&same), 0);
  EXPECT_EQ(same, db.get());
}

// The mail text changes without changing length, so only the mtime can reveal it.
TEST_F(UserCacheTest, AChangedFileIsPickedUpAndTheOldHandleReadsDeprecated) {
  UniqueUserDb old = Open();
  ASSERT_TRUE(old);
  // Same size, another second.
  WriteDeviceFile(kMail, "# record user email\nAdmin=\"admin@y.org\"\n");
  // A time other than the scene time makes the cache stale.
  SetMtime(kMail, 1600000001);
  // This second open finds the mail time changed and builds the cache again while the first handle
  // is still open.
  UniqueUserDb fresh = Open();
  ASSERT_TRUE(fresh);
  PVALTUSER user = nullptr;
  ASSERT_EQ(VALTUserDBGet(fresh.get(), "ADMIN", &user), 0);
  EXPECT_STREQ(user->szMail, "admin@y.org");
  EXPECT_EQ(VALTBDbDeprecatedGet(fresh->pPWDName), 0);
  // The process that still holds the replaced files learns it and reopens.
  EXPECT_EQ(VALTBDbDeprecatedGet(old->pPWDName), 1);
  // The check may swap the handle for a new one, so ownership leaves the holder for the call and
  // goes back with whatever pointer the check leaves.
  PVALTUSERDB held = old.release();
  EXPECT_EQ(VALTUserDBCheckAndRebuild(&held), 1);
  old.reset(held);
  ASSERT_EQ(VALTUserDBGet(old.get(), "ADMIN", &user), 0);
  EXPECT_STREQ(user->szMail, "admin@y.org");
  VALTUserFree(user);
  // A finished rebuild leaves no temporary name file.
  EXPECT_FALSE(Exists(std::string(kTmp) + ".name"));
}

// One cache file is gone and passwd has lost Admin and shared: the open must build a whole new
// cache rather than patch the four files left.
TEST_F(UserCacheTest, APartialCacheIsBuiltAfreshWithOneUidRecordPerUser) {
  ASSERT_TRUE(Open());
  std::remove((std::string(kLive) + ".uid").c_str());
  WriteDeviceFile(kPasswd, "root:x:0:0:root:/root:/bin/sh\nbob:x:1026:100::/home/bob:/bin/sh\n");
  VALTUSERDB* db = nullptr;
  // 1 reports that the cache was built on this open.
  ASSERT_EQ(VALTUserDBOpenFile(&db, kLive), 1);
  const UniqueUserDb owned(db);
  const std::vector<std::pair<std::string, std::string>> expected = {{"000000", "ROOT"},
                                                                     {"001026", "BOB"}};
  // Only root and bob remain in the index; no uid record is left behind for Admin or shared.
  EXPECT_EQ(UidIndex(db), expected);
  // Users that left the account files left the cache too.
  EXPECT_EQ(PasswdLine(db, "Admin"), "");
}

TEST_F(UserCacheTest, APasswdLineEndsAtItsFirstNulAndNeverTakesAnotherUsersPlace) {
  // "root" followed by a NUL: read as bytes its name would be "root\0", whose
  // key is ROOT's, and the line would replace root's record under uid 1030.
  WriteDeviceFile(kPasswd, std::string("root:x:0:0:root:/root:/bin/sh\n") +
                               std::string("root\0:x:1030:100::/:/bin/sh\n", 28) +
                               "bob:x:1026:100::/home/bob:/bin/sh\n");
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // The NUL line's record is "root" with no ':' (see AccountLineTest), so it is skipped and root's
  // own record stays.
  EXPECT_EQ(PasswdLine(db.get(), "root"), "root:x:0:0:root:/root:/bin/sh");
  const std::vector<std::pair<std::string, std::string>> expected = {{"000000", "ROOT"},
                                                                     {"001026", "BOB"}};
  // No 001030 record appears, and root stays under 000000.
  EXPECT_EQ(UidIndex(db.get()), expected);
}

// A uid beyond the device's 32-bit long reads as its atoi reads it: the
// nearest end of the range, never the low 32 bits (0 would fail the build,
// 1026 would be bob's).
TEST_F(UserCacheTest, AUidBeyondTheIntRangeIsReadAsTheDeviceReadsIt) {
  // 4294967296 is 2^32, whose low 32 bits are 0; 4294968322 is 2^32 + 1026, whose low 32 bits are
  // bob's uid.
  WriteDeviceFile(kPasswd,
                  "root:x:0:0:root:/root:/bin/sh\n"
                  "big:x:4294967296:100::/:/bin/sh\n"
                  "wide:x:4294968322:100::/:/bin/sh\n");
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // Both uids clamp to 2147483647, and the key keeps its first six digits, 214748.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"000000", "ROOT"}, {"214748", "BIG"}, {"214748", "WIDE"}};
  EXPECT_EQ(UidIndex(db.get()), expected);
}

TEST_F(UserCacheTest, ACacheWithoutSyncTimesIsRebuilt) {
  bool created = false;
  {
    // Files opened directly, with no sync time stored; the scope closes them before Open looks at
    // the cache.
    const UniqueUserDb partial = valt::user::OpenUserDbFiles(kLive, true, &created);
    ASSERT_TRUE(partial);
    valt::test::StoreUser(partial.get(), "ghost:x:1030:100:::", "ghost:x:1:0:99999:7:::");
  }
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // Lacking times, the cache is built from passwd, where ghost does not exist.
  EXPECT_EQ(PasswdLine(db.get(), "ghost"), "");
  EXPECT_EQ(PasswdLine(db.get(), "bob"), "bob:x:1026:100::/home/bob:/bin/sh");
}

TEST_F(UserCacheTest, AFailedBuildLeavesNothingAndTheFixedFileBuilds) {
  struct Case {
    const char* name;
    const char* passwd;  // null: the file is missing
    int code;
  };
  // Each bad passwd fails the build with its own error code.
  const Case cases[] = {
      {"empty uid field", "bob:x::100:::\n", ERR_BAD_FORMAT},
      {"uid no number", "bob:x:abc:100:::\n", ERR_BAD_FORMAT},
      {"missing passwd", nullptr, ERR_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first, so the null case finds no file at all.
    std::remove(kPasswd);
    if (c.passwd != nullptr) WriteDeviceFile(kPasswd, c.passwd);
    VALTUSERDB* db = nullptr;
    EXPECT_EQ(VALTUserDBOpenFile(&db, kLive), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
    EXPECT_EQ(db, nullptr);
    // Without an old cache to fall back on, the plain open returns null too.
    EXPECT_EQ(VALTUserDBOpen(), nullptr);
    // A failed build must not leave even part of a cache behind.
    for (const char* suffix : kSuffixes) EXPECT_FALSE(Exists(std::string(kLive) + suffix));
  }
  // The same open succeeds once passwd is valid, so the failures left nothing in the way.
  WriteDeviceFile(kPasswd, "bob:x:1026:100::/home/bob:/bin/sh\n");
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(UidIndex(db.get()),
            (std::vector<std::pair<std::string, std::string>>{{"001026", "BOB"}}));
}

TEST_F(UserCacheTest, LeftoverTemporaryFilesAreNeverInstalled) {
  ASSERT_TRUE(Open());
  {
    // A complete set a crashed rebuild left behind, with a user of its own.
    bool created = false;
    // A complete set under the temporary prefix, holding a user that passwd lacks.
    const UniqueUserDb leftover = valt::user::OpenUserDbFiles(kTmp, true, &created);
    ASSERT_TRUE(leftover);
    valt::test::StoreUser(leftover.get(), "ghost:x:1030:100:::", "ghost:x:1:0:99999:7:::");
    // Storing sync times makes the leftover look finished and current.
    ASSERT_EQ(valt::user::UserDbConfSyncTimeSet(leftover.get()), 0);
  }
  // A new passwd time makes the live cache stale, so the next open rebuilds through the temporary
  // prefix.
  SetMtime(kPasswd, 1600000002);
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // The rebuild wrote its own set from the account files instead of adopting the leftover.
  EXPECT_EQ(PasswdLine(db.get(), "ghost"), "");
  EXPECT_NE(PasswdLine(db.get(), "bob"), "");
}

TEST_F(UserCacheTest, TwoProcessesOpeningAStaleCacheNeverMissAUser) {
  ASSERT_TRUE(Open());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round makes the cache stale again, so both children open a stale cache at the same
    // time.
    SetMtime(kPasswd, 1600000100 + round);
    valt::test::RunInChildren(2, [] {
      const UniqueUserDb db(VALTUserDBOpen());
      ASSERT_TRUE(db);
      for (const char* name : {"ROOT", "ADMIN", "BOB", "SHARED"}) {
        PVALTUSER user = nullptr;
        EXPECT_EQ(VALTUserDBGet(db.get(), name, &user), 0) << name;
        VALTUserFree(user);
      }
    });
  }
}

TEST_F(UserCacheTest, LinesWithoutTheirSeparatorAreLoggedAndSkipped) {
  valt::test::DeviceSyslog log;
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // The shadow line without ':' is logged by name and skipped; the build goes on.
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("/etc/shadow format error, user name = nocolon")));
  valt::DbBlock value;
  EXPECT_NE(valt::GetText(db->pPWDShadow, "NOCOLON", &value), 0);
  // The mail file's name ends at '=', the others' at ':'.
  ASSERT_EQ(valt::GetText(db->pPWDMail, "ADMIN", &value), 0);
  // The stored mail record is the whole line, quotes included.
  EXPECT_EQ(value.text(), "Admin=\"admin@x.org\"");
  // A path that cannot be opened fails with ERR_OPEN_FAILED.
  EXPECT_EQ(UserDBGetLineBuild(db->pPWDMail, "/etc/missing", "="), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  // A null database fails with ERR_BAD_PARAMETER before any file is read.
  EXPECT_EQ(UserDBGetLineBuild(nullptr, kMail, "="), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(UserCacheTest, TouchingTheMailFileRebuildsAndReopens) {
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  SetMtime(kMail, 1600000003);
  PVALTUSERDB held = db.release();
  // 1: the mail time changed, so the check rebuilt the cache and swapped in a new handle.
  EXPECT_EQ(VALTUserDBCheckAndRebuild(&held), 1);
  db.reset(held);
  // The new mail file carries the time the file had at the rebuild.
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db->pPWDMail, 1600000003), 0);
  EXPECT_EQ(VALTBDbDeprecatedGet(db->pPWDName), 0);
  // With nothing changed since, a second check returns 0.
  EXPECT_EQ(VALTUserDBCheckAndRebuild(&held), 0);
}

TEST_F(UserCacheTest, AMissingMailFileFailsTheBuildAndTheCheck) {
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  std::remove(kMail);
  PVALTUSERDB held = db.get();
  // stat fails on the missing mail file, and the check reports ERR_STAT_NOT_FOUND without touching
  // the pointer.
  EXPECT_EQ(VALTUserDBCheckAndRebuild(&held), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_STAT_NOT_FOUND);
  EXPECT_EQ(held, db.get());
  // The open hands out the cache it has when the check fails.
  EXPECT_TRUE(UniqueUserDb(VALTUserDBOpen()));
  db.reset();
  RemoveCache(kLive);
  // With no cache to fall back on, the failed build yields null and no files.
  EXPECT_EQ(VALTUserDBOpen(), nullptr);
  for (const char* suffix : kSuffixes) EXPECT_FALSE(Exists(std::string(kLive) + suffix));
}

TEST_F(UserCacheTest, ABuildWaitsForTheBuildLockOfAnotherProcess) {
  // Another process holds the build lock, and the holder's 400 is set above the 300 ms the test
  // checks for.
  valt::test::FlockHolder holder("/tmp/lock/lock_userdb_build", 400);
  const auto start = std::chrono::steady_clock::now();
  UniqueUserDb db = Open();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(db);
  // The open must have waited for the lock instead of building beside the holder.
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_NE(PasswdLine(db.get(), "bob"), "");
  // The holder process ended without error.
  EXPECT_TRUE(holder.Wait());
}

// A line is text: a NUL ends it, so a name with a NUL inside is never stored
// under the part before it.
TEST(AccountLineTest, TheNameEndsAtTheFirstSeparatorAndTheLineAtItsFirstNul) {
  using valt::user::AccountLine;
  // Cases pair a line and its separator with the kind, key and record expected from
  // SplitAccountLine.
  const struct {
    std::string_view line;
    const char* separator;
    AccountLine kind;
    const char* key;
    const char* record;
  } cases[] = {
      {"bob:1026:X:Y:[U ]:LCT-1:", ":", AccountLine::kLine, "BOB", "bob:1026:X:Y:[U ]:LCT-1:"},
      {"Admin=\"a:b\"", "=", AccountLine::kLine, "ADMIN", "Admin=\"a:b\""},
      {"#Admin:x", ":", AccountLine::kComment, "", "#Admin:x"},
      {"nocolon", ":", AccountLine::kNoName, "", "nocolon"},
      {std::string_view("root\0:x:y", 10), ":", AccountLine::kNoName, "", "root"},
      {std::string_view("bob:\0x", 7), ":", AccountLine::kLine, "BOB", "bob:"},
  };
  // For "root\0:x:y", the line ends at the NUL as "root", which has no ':', so it is kNoName. For
  // "bob:\0x", it ends as "bob:", whose name is "bob".
  for (const auto& c : cases) {
    std::string key;
    std::string record;
    // SplitAccountLine returns the line's kind and fills the key and the record text.
    EXPECT_EQ(valt::user::SplitAccountLine(c.line, c.separator, &key, &record), c.kind) << c.record;
    EXPECT_EQ(key, c.key) << c.record;
    EXPECT_EQ(record, c.record);
  }
}

// The domain's users, through stand-ins for net, wbinfo and the event logger.
class UserDomainImportTest : public UserCacheTest {
 protected:
  // wbinfo's output is three lines: a user, a line with no backslash, and a user whose part after
  // the backslash has two colons.
  valt::test::DomainStandIns domain_{"VALTGROUP\\joe:x\nno separator\nVALTGROUP\\Ann:b:c\n"};
};

TEST_F(UserDomainImportTest, SecurityUserNeverAsksTheDomain) {
  WriteDeviceFile(kSmbConf, valt::test::kSecurityUserConf);
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_TRUE(domain_.net.Runs().empty());
  EXPECT_TRUE(domain_.wbinfo.Runs().empty());
  void* when = nullptr;
  // -1: no domain expire time was stored, since the domain was never asked.
  EXPECT_EQ(VALTBDbDomainExpireTimeGet(db->pPWDName, &when), -1);
  VALTBDbFree(when);
}

TEST_F(UserDomainImportTest, AJoinedDomainDeviceStoresTheDomainUsers) {
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  // A joined domain is tested with "rpc testjoin" before wbinfo lists users with "-u".
  EXPECT_EQ(domain_.net.Runs(), FakeProgram::RunList({{"rpc", "testjoin"}}));
  EXPECT_EQ(domain_.wbinfo.Runs(), FakeProgram::RunList({{"-u"}}));
  // The text after a user's last ':' is dropped and ":x:-1:-1:::" is added: "VALTGROUP\joe:x" is
  // stored as "VALTGROUP\joe:x:-1:-1:::".
  EXPECT_EQ(PasswdLine(db.get(), "valtgroup\\joe"), "VALTGROUP\\joe:x:-1:-1:::");
  // "VALTGROUP\Ann:b:c" loses ":c", so its name is "VALTGROUP\Ann:b" and its key
  // "VALTGROUP\ANN:B".
  EXPECT_EQ(PasswdLine(db.get(), "VALTGROUP\\ANN:B"), "VALTGROUP\\Ann:b:x:-1:-1:::");
  // The line with no backslash is not stored as a user.
  EXPECT_EQ(PasswdLine(db.get(), "no separator"), "");
  PVALTUSER user = nullptr;
  ASSERT_EQ(VALTUserDBGet(db.get(), "VALTGROUP\\JOE", &user), 0);
  EXPECT_EQ(user->type, VALT_USER_TYPE_DOMAIN);
  EXPECT_EQ(user->uid, -1);
  VALTUserFree(user);
  // The domain part was just built, so it needs no rebuild.
  EXPECT_EQ(VALTBDbDomainIsNeedToRebuild(db->pPWDName), 0);
  // The event logger runs only when wbinfo reports an error.
  EXPECT_TRUE(domain_.logger.Runs().empty());
}

TEST_F(UserDomainImportTest, AdsAsksTheAdsTestAndANotJoinedDeviceImportsNothing) {
  WriteDeviceFile(kSmbConf, valt::test::kAdsConf);
  // Status 1 from the join test means the device is not joined, so wbinfo is never run.
  domain_.net.Answer({.status = 1});
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(domain_.net.Runs(), FakeProgram::RunList({{"ads", "testjoin"}}));
  EXPECT_TRUE(domain_.wbinfo.Runs().empty());
  EXPECT_EQ(PasswdLine(db.get(), "VALTGROUP\\joe"), "");
}

TEST_F(UserDomainImportTest, WbinfosErrorLineLogsTheEventOnceAndTheBuildGoesOn) {
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  // An error line from wbinfo fails the domain import as a whole, so even joe, listed after it, is
  // not stored.
  domain_.wbinfo.Answer({.out = "Error looking up domain users\nVALTGROUP\\joe:x\n"});
  valt::test::DeviceSyslog log;
  UniqueUserDb db = Open();
  ASSERT_TRUE(db);
  EXPECT_EQ(domain_.logger.Runs(), FakeProgram::RunList({{"sys", "err", "0x1180050A"}}));
  EXPECT_EQ(PasswdLine(db.get(), "VALTGROUP\\joe"), "");
  // The local users are still built.
  EXPECT_NE(PasswdLine(db.get(), "bob"), "");
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("UserDBDomainBuild() failed! valterr=0xBA00")));
  // Called on its own, the domain build fails with ERR_DOMAIN_USERS.
  EXPECT_EQ(UserDBDomainBuild(db->pPWDName), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DOMAIN_USERS);
}

}  // namespace
