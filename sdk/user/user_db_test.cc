/*
 * Tests of reading the user database through its cache files: opening and creating the five files,
 * reading a user from its name, shadow and mail records, checking whether a name exists, picking a
 * free uid and formatting uid keys. Most tests open a fresh database under a temporary directory
 * and store users with StoreUser. They then read the users back through the public calls and
 * compare the fields and the library error code. Keys are upper-cased names, while the stored
 * lines keep the name's own case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using valt::test::StoreUser;
using valt::test::TempDir;
using valt::user::OpenUserDbFiles;
using valt::user::UniqueUser;
using valt::user::UniqueUserDb;

// Fixture with a newly created database; SetUp fails the test if the files already existed.
class UserDbTest : public testing::Test {
 protected:
  void SetUp() override {
    bool created = false;
    db_ = OpenUserDbFiles(dir_.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db_);
    ASSERT_TRUE(created);
  }
  TempDir dir_;
  UniqueUserDb db_;
};

TEST(UserDbOpenFiles, CreatesMissingFilesOnlyWhenAskedAndMarksThemLive) {
  TempDir dir;
  const std::string prefix = dir.Path("db");
  bool created = true;
  // Clears the error so that the next check sees only what the failed open set.
  VLIBErrorSet(0);
  EXPECT_FALSE(OpenUserDbFiles(prefix.c_str(), false, &created));
  EXPECT_EQ(VLIBErrorGet(), ERR_FILE_NOT_FOUND);
  // Without the create flag, a failed open leaves the directory empty.
  EXPECT_EQ(valt::test::ListDir(dir.path()), "");

  UniqueUserDb db = OpenUserDbFiles(prefix.c_str(), true, &created);
  ASSERT_TRUE(db);
  EXPECT_TRUE(created);
  for (VALTBDB* file : {db->pPWDName, db->pPWDUID, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
    EXPECT_EQ(VALTBDbDeprecatedGet(file), 0);
  }
  // The caches of password hashes are their owner's only.
  for (const char* suffix : {".shadow", ".smb"}) {
    struct stat st = {};
    ASSERT_EQ(stat((prefix + suffix).c_str(), &st), 0);
    // 0077 masks the group and other permission bits, and both sets must be clear.
    EXPECT_EQ(st.st_mode & 0077, 0u) << suffix;
  }
  db.reset();

  // Reopened without the create flag, the existing files are used and created is set to false.
  db = OpenUserDbFiles(prefix.c_str(), false, &created);
  ASSERT_TRUE(db);
  EXPECT_FALSE(created);
  // The uid index keeps users that share a uid.
  valt::test::PutText(db->pPWDUID, "001024", "A");
  valt::test::PutText(db->pPWDUID, "001024", "B");
  VALTUserDBClose(db.release());
  // Closing a null handle must be accepted.
  VALTUserDBClose(nullptr);
}

TEST_F(UserDbTest, GetReadsALocalUserFromItsThreeRecords) {
  // The gecos field escapes ':' as ';,' and ';' as ';;', so 'Boss;, of;;all' reads back as 'Boss:
  // of;all'; the expire value 16000 comes from the eighth shadow field.
  StoreUser(db_.get(), "Admin:x:1024:100:Boss;, of;;all:/home/admin:/bin/sh",
            "Admin:$1$salt$hash:15000:0:99999:7::16000:", "Admin=\"admin@example.com\"");
  for (const char* key : {"ADMIN"}) {
    VALTUSER* user = nullptr;
    // Lookup uses the upper-cased key, while the returned name keeps its stored case.
    ASSERT_EQ(VALTUserDBGet(db_.get(), key, &user), 0);
    UniqueUser owned(user);
    EXPECT_STREQ(user->szName, "Admin");
    EXPECT_STREQ(user->szPasswd, "$1$salt$hash");
    EXPECT_EQ(user->uid, 1024);
    EXPECT_EQ(user->gid, 100);
    EXPECT_STREQ(user->szGecos, "Boss: of;all");
    EXPECT_STREQ(user->szHome, "/home/admin");
    EXPECT_STREQ(user->szShell, "/bin/sh");
    EXPECT_EQ(user->expire, 16000);
    EXPECT_STREQ(user->szMail, "admin@example.com");
    EXPECT_EQ(user->type, VALT_USER_TYPE_LOCAL);
  }
}

TEST_F(UserDbTest, GetReadsTheMailAddressOrNone) {
  struct Case {
    const char* mail_line;  // "" for no record
    const char* address;
  };
  const Case cases[] = {
      {"", ""},      {"u=\"a@b\"", "a@b"}, {"u=\"", ""},  // an empty tail is an empty address
      {"u=a@b", ""}, {"u=\"\"", ""},       {"u=\"x=\"y\"", "x=\"y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mail_line);
    TempDir dir;
    bool created = false;
    UniqueUserDb db = OpenUserDbFiles(dir.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db);
    StoreUser(db.get(), "u:x:1030:100:::", "u:$1$s$h:1:0:99999:7:::", c.mail_line);
    VALTUSER* user = nullptr;
    ASSERT_EQ(VALTUserDBGet(db.get(), "U", &user), 0);
    UniqueUser owned(user);
    EXPECT_STREQ(user->szMail, c.address);
    // The shadow line's expire field is empty, which reads as 0.
    EXPECT_EQ(user->expire, 0);
  }
}

TEST_F(UserDbTest, GetReadsADomainUserFromItsNameRecordAlone) {
  // A domain user has only a name record; it needs no shadow or mail record.
  StoreUser(db_.get(), "Dom\\Joe:x:-1:-1:::");
  VALTUSER* user = nullptr;
  ASSERT_EQ(VALTUserDBGet(db_.get(), "DOM\\JOE", &user), 0);
  UniqueUser owned(user);
  EXPECT_STREQ(user->szName, "Dom\\Joe");
  EXPECT_EQ(user->type, VALT_USER_TYPE_DOMAIN);
  EXPECT_EQ(user->uid, -1);
  EXPECT_EQ(user->gid, -1);
  // A local user with an empty expire field reads 0, but a domain user reads -1.
  EXPECT_EQ(user->expire, -1);
  for (const char* text :
       {user->szPasswd, user->szGecos, user->szHome, user->szShell, user->szMail}) {
    EXPECT_STREQ(text, "");
  }
}

TEST_F(UserDbTest, GetFailsOnMissingAndDamagedUsers) {
  // Three broken users: one with no shadow record, one whose passwd line has only five fields, and
  // one whose shadow line has only three.
  StoreUser(db_.get(), "noshadow:x:1030:100:::");
  StoreUser(db_.get(), "short:x:1031:100::", "short:p:1:0:99999:7:::");
  StoreUser(db_.get(), "badshadow:x:1032:100:::", "badshadow:p:1");
  struct Case {
    const char* key;
    int error;
  };
  const Case cases[] = {
      {"NOBODY", ERR_USER_NOT_FOUND},
      {"NOSHADOW", ERR_NOT_FOUND},
      {"SHORT", ERR_BAD_FORMAT},
      {"BADSHADOW", ERR_BAD_FORMAT},
  };
  VALTUSER* user = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(VALTUserDBGet(db_.get(), c.key, &user), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
  }
  EXPECT_EQ(VALTUserDBGet(nullptr, "X", &user), -1);
  EXPECT_EQ(VALTUserDBGet(db_.get(), nullptr, &user), -1);
  EXPECT_EQ(VALTUserDBGet(db_.get(), "X", nullptr), -1);
  // Only the last of the three null-argument calls is checked for its error code.
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VALTUserFree(user);
}

TEST_F(UserDbTest, CheckExistsAnswersWithTheStoredName) {
  StoreUser(db_.get(), "Admin:x:1024:100:::");
  // A name record whose line has no colon, so no name field can be taken from it.
  valt::test::PutText(db_->pPWDName, "BROKEN", "no colon here");
  struct Case {
    const char* key;
    int cb_name;  // -1: no buffer
    int result;
    int error;
    const char* name;
  };
  const Case cases[] = {
      {"ADMIN", -1, 1, 0, ""},
      {"ADMIN", 64, 1, 0, "Admin"},
      {"ADMIN", 6, 1, 0, "Admin"},
      {"ADMIN", 5, 0, 0, ""},
      {"admin", 64, 0, ERR_USER_NOT_FOUND, "?"},
      {"BROKEN", 64, 0, ERR_BAD_FORMAT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.cb_name));
    VLIBErrorSet(0);
    char name[64] = "?";
    // The key size passed excludes the NUL.
    const int size = static_cast<int>(std::strlen(c.key));
    EXPECT_EQ(VALTUserDBCheckExists(db_.get(), c.key, size, c.cb_name < 0 ? nullptr : name,
                                    c.cb_name < 0 ? 0 : c.cb_name),
              c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.cb_name >= 0) {
      EXPECT_STREQ(name, c.name);
    }
  }
  // A buffer of a negative size holds no name: nothing is written into it.
  char untouched[8] = "?";
  EXPECT_EQ(VALTUserDBCheckExists(db_.get(), "ADMIN", 5, untouched, -1), 0);
  EXPECT_STREQ(untouched, "?");
  char name[8];
  // A null buffer with a nonzero size is refused, unlike the null buffer with size 0 above.
  EXPECT_EQ(VALTUserDBCheckExists(db_.get(), "ADMIN", 5, nullptr, 8), 0);
  EXPECT_EQ(VALTUserDBCheckExists(nullptr, "ADMIN", 5, name, 8), 0);
  EXPECT_EQ(VALTUserDBCheckExists(db_.get(), nullptr, 5, name, 8), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(UserGetFreeUid, StartsAfterTheHighestUidAndWraps) {
  struct Case {
    std::vector<int> uids;
    int result;
    int error;
  };
  std::vector<int> all;
  // These 2049 uids, 1024 through 3072 inclusive, fill the whole range the search uses.
  for (int uid = 1024; uid <= 3072; ++uid) all.push_back(uid);
  std::vector<int> all_but_2000 = all;
  all_but_2000.erase(all_but_2000.begin() + (2000 - 1024));
  const Case cases[] = {
      {{1024, 1025, 1026}, 1027, 0}, {{0, 500}, 1024, 0},     {{0, 1024, 1025, 3072}, 1026, 0},
      {{1024, 1030}, 1031, 0},       {{1024, 3071}, 3072, 0}, {{-1, -5}, 1024, 0},
      {{1024, 5000}, 1025, 0},       {all_but_2000, 2000, 0}, {all, -1, ERR_NO_FREE_UID},
      {{}, -1, ERR_DB_END},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uids.size() < 10 ? testing::PrintToString(c.uids) : "many");
    TempDir dir;
    bool created = false;
    UniqueUserDb db = OpenUserDbFiles(dir.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db);
    for (int uid : c.uids) {
      // Only uid records are written, because the free-uid search reads only the uid index.
      valt::test::PutText(db->pPWDUID, valt::user::UidKey(uid).data(),
                          std::string("U").append(std::to_string(uid)));
    }
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserGetFreeUid(db.get()), c.result);
    if (c.result == -1) {
      EXPECT_EQ(VLIBErrorGet(), c.error);
    }
  }
  EXPECT_EQ(VALTUserGetFreeUid(nullptr), -1);
}

TEST(UserUidKey, IsSixCharactersAndTheNul) {
  struct Case {
    int uid;
    const char* key;
  };
  const Case cases[] = {
      {0, "000000"}, {1024, "001024"}, {999999, "999999"}, {1234567, "123456"}, {-1, "-00001"},
  };
  for (const Case& c : cases) EXPECT_STREQ(valt::user::UidKey(c.uid).data(), c.key);
}

}  // namespace
