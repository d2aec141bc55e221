/*
 * Tests of the calls that change the user database: packing a user into a passwd line, deleting
 * users, and adding, replacing or renaming them with VALTUserDBSet. Each test stores users
 * straight into the five cache files and makes one call. It then compares every file's records,
 * read back with Records or Record, against the expected lines. Failure cases check the error code
 * and that no file changed. Two cases check that a failed replace puts the old records back or,
 * when it cannot, marks the caches for rebuild.
 */
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "crypt/smb_hash_fields.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using valt::DbBlock;
using valt::test::StoreUser;
using valt::test::TempDir;
using valt::user::OpenUserDbFiles;
using valt::user::UniqueUser;
using valt::user::UniqueUserDb;

// Every record of a file as "key=value" lines, '#' records left out.
std::string Records(VALTBDB* file) {
  // Reads from the first record with the cursor, switching it to NEXT after each read, until the
  // get returns nonzero; the key and value buffers are freed once, after the loop.
  std::string out;
  void* key = nullptr;
  int cb_key = 0;
  void* value = nullptr;
  int cb_value = 0;
  VALTBDbCursorSetType(file, VALT_BDB_CURSOR_FIRST);
  while (VALTBDbCursorGet(file, 1, &key, &cb_key, &value, &cb_value) == 0) {
    out += std::string(valt::TextOf(key, cb_key)) + "=" +
           std::string(valt::TextOf(value, cb_value)) + "\n";
    VALTBDbCursorSetType(file, VALT_BDB_CURSOR_NEXT);
  }
  VALTBDbFree(key);
  VALTBDbFree(value);
  return out;
}

// The record of key in file, or "-" when there is none.
std::string Record(VALTBDB* file, const std::string& key) {
  DbBlock line;
  // '-' stands for a missing record, since no stored line equals it.
  if (valt::GetText(file, key, &line) != 0) return "-";
  return std::string(line.text());
}

class UserDbUpdateTest : public testing::Test {
 protected:
  // Unlike UserDbTest, this fixture does not check that the files were newly created.
  void SetUp() override {
    bool created = false;
    db_ = OpenUserDbFiles(dir_.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db_);
  }
  TempDir dir_;
  UniqueUserDb db_;
};

TEST(VALTUserDBPack, WritesThePasswdLineAndGrowsTheBuffer) {
  VALTUSER user = {};
  user.szName = const_cast<char*>("bob");
  user.uid = 1026;
  user.gid = 100;
  user.szGecos = const_cast<char*>("Bob;, the builder");
  user.szHome = const_cast<char*>("/home/bob");
  char* line = nullptr;
  int cb = 0;
  // The result counts the terminating NUL: the 43-character line returns 44, and cb is at least
  // that; the null shell leaves an empty last field.
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 44);
  EXPECT_STREQ(line, "bob:x:1026:100:Bob;, the builder:/home/bob:");
  EXPECT_GE(cb, 44);
  user.szGecos = nullptr;
  user.szHome = nullptr;
  user.uid = -1;
  user.gid = -1;
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 15);
  // 14 characters plus the NUL make 15.
  EXPECT_STREQ(line, "bob:x:-1:-1:::");
  const std::string long_home(300, 'h');
  user.szHome = const_cast<char*>(long_home.c_str());
  // 13 + 300 + 1 characters plus the NUL make 315, more than the earlier lines needed, so the
  // buffer must grow.
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 315);
  EXPECT_EQ(std::string(line), "bob:x:-1:-1::" + long_home + ":");
  // The buffer belongs to the caller and is released with free.
  std::free(line);
}

TEST(VALTUserDBPack, RefusesBadArguments) {
  VALTUSER user = {};
  user.szName = const_cast<char*>("bob");
  char buffer[8];
  char* line = nullptr;
  char* reused = buffer;
  int cb = 0;
  const struct {
    PVALTUSER user;
    char** line;
    int* cb;
    int code;
  } kCases[] = {{nullptr, &line, &cb, ERR_BAD_PARAMETER},
                {&user, nullptr, &cb, ERR_BAD_PARAMETER},
                {&user, &line, nullptr, ERR_BAD_PARAMETER},
                {&user, &reused, &cb, ERR_BAD_PARAMETER}};
  for (const auto& c : kCases) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserDBPack(c.user, c.line, c.cb), -1);
    EXPECT_EQ(VLIBErrorGet(), c.code);
  }
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    user.szName = const_cast<char*>(name);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserDBPack(&user, &line, &cb), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_USER_NAME);
  }
  // None of the refused calls allocated a line.
  EXPECT_EQ(line, nullptr);
}

TEST_F(UserDbUpdateTest, DeleteRemovesEveryRecordOfTheUserAndOnlyItsOwnUidRecord) {
  // bob and alice share uid 1030, so the uid index holds two records under the key 001030; only
  // bob has mail and smb records.
  StoreUser(db_.get(), "bob:x:1030:100::/home/bob:/bin/sh",
            "bob:$1$ab$x:15000:0:99999:7:::", "bob=\"b@x\"",
            "bob:1030:AA:BB:[U          ]:LCT-00000001:");
  StoreUser(db_.get(), "alice:x:1030:100:::", "alice:$1$cd$y:15000:0:99999:7:::");
  StoreUser(db_.get(), "carol:x:1031:100:::", "carol:$1$ef$z:15000:0:99999:7:::");
  ASSERT_EQ(Records(db_->pPWDUID), "001030=BOB\n001030=ALICE\n001031=CAROL\n");

  VLIBErrorSet(0);
  ASSERT_EQ(VALTUserDBDelete(db_.get(), "BOB"), 0);
  // Only bob's record under 001030 goes, and alice's stays.
  EXPECT_EQ(Records(db_->pPWDUID), "001030=ALICE\n001031=CAROL\n");
  EXPECT_EQ(Records(db_->pPWDName), "ALICE=alice:x:1030:100:::\nCAROL=carol:x:1031:100:::\n");
  EXPECT_EQ(Records(db_->pPWDShadow),
            "ALICE=alice:$1$cd$y:15000:0:99999:7:::\nCAROL=carol:$1$ef$z:15000:0:99999:7:::\n");
  EXPECT_EQ(Records(db_->pPWDMail), "");
  EXPECT_EQ(Records(db_->pPWDSMB), "");

  // Records that are missing are passed over.
  ASSERT_EQ(VALTUserDBDelete(db_.get(), "ALICE"), 0);
  EXPECT_EQ(Records(db_->pPWDUID), "001031=CAROL\n");

  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBDelete(db_.get(), "BOB"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_FOUND);
}

TEST_F(UserDbUpdateTest, DeleteKeepsTheSystemUsers) {
  // Uids from 0 up to the limit, 1024 or 1025 with guest support, cannot be deleted, and the limit
  // itself is kept.
  const int limit = UserIsGuestSupport() == 1 ? 1025 : 1024;
  StoreUser(db_.get(), "admin:x:1024:100:::", "admin:x:1:0:99999:7:::");
  StoreUser(db_.get(), "root:x:0:0:::", "root:x:1:0:99999:7:::");
  StoreUser(db_.get(), "edge:x:" + std::to_string(limit) + ":100:::", "edge:x:1:0:99999:7:::");
  StoreUser(db_.get(), "next:x:" + std::to_string(limit + 1) + ":100:::", "next:x:1:0:99999:7:::");
  StoreUser(db_.get(), "neg:x:-5:100:::", "neg:x:1:0:99999:7:::");
  for (const char* key : {"ADMIN", "ROOT", "EDGE"}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserDBDelete(db_.get(), key), -1) << key;
    EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_DELETABLE) << key;
    // A refused delete leaves the name record in place.
    EXPECT_NE(Record(db_->pPWDName, key), "-") << key;
  }
  // A negative uid counts as a very large one.
  EXPECT_EQ(VALTUserDBDelete(db_.get(), "NEXT"), 0);
  EXPECT_EQ(VALTUserDBDelete(db_.get(), "NEG"), 0);
  EXPECT_EQ(Record(db_->pPWDName, "NEG"), "-");
}

TEST_F(UserDbUpdateTest, DeleteRefusesBadArgumentsAndDomainKeys) {
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBDelete(nullptr, "BOB"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBDelete(db_.get(), nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  StoreUser(db_.get(), "DOM\\ann:x:-1:-1:::");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBDelete(db_.get(), "DOM\\ANN"), -1);
  // A domain key is refused without setting any error code, and its record stays.
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_NE(Record(db_->pPWDName, "DOM\\ANN"), "-");
}

// Fields of a stored line.
std::vector<std::string> Fields(const std::string& line) {
  // Splits on every colon, so n colons give n+1 fields: a trailing colon yields an empty last
  // field, and a line without colons yields one field.
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t colon = line.find(':', start);
    out.push_back(line.substr(start, colon - start));
    if (colon == std::string::npos) return out;
    start = colon + 1;
  }
}

// Days since the epoch, the unit of the shadow change-day field.
std::string Today() { return std::to_string(std::time(nullptr) / 86400); }

// 32 'X' characters, the smb hash fields written when no hash is known.
const std::string kNoHash(32, 'X');
// The NT field expected for a user added with a null password.
constexpr char kEmptyNt[] = "31D6CFE0D16AE931B73C59D7E0C089C0";

class UserDbSetTest : public UserDbUpdateTest {
 protected:
  // bob and alice share uid 1030, and only bob has mail and smb records. bob's hash fields are 32
  // 'A' and 32 'B' characters, so a kept hash is recognisable. admin has uid 1024 and is a kept
  // user.
  void SetUp() override {
    UserDbUpdateTest::SetUp();
    // A real crypt hash with the salt 'bobsalt', so tests can check that the salt is kept and the
    // password verifies.
    bob_hash_ = crypt("bobpw", "$1$bobsalt$");
    StoreUser(db_.get(), "bob:x:1030:100:Bob;, the builder:/home/bob:/bin/sh",
              "bob:" + bob_hash_ + ":15000:0:99999:7:::", "bob=\"b@x\"",
              "bob:1030:" + std::string(32, 'A') + ":" + std::string(32, 'B') +
                  ":[U          ]:LCT-00000001:");
    StoreUser(db_.get(), "alice:x:1030:100:::", "alice:$1$cd$y:15000:0:99999:7:::");
    StoreUser(db_.get(), "admin:x:1024:100:System:/root:/bin/sh",
              "admin:$1$ad$z:15000:0:99999:7:::", "admin=\"root@x\"");
  }
  UniqueUser Get(const char* key) {
    VALTUSER* user = nullptr;
    EXPECT_EQ(VALTUserDBGet(db_.get(), key, &user), 0) << key;
    return UniqueUser(user);
  }
  std::string All() {
    // The records of all five files in one string, so a refused call can be checked for leaving
    // every file unchanged.
    return Records(db_->pPWDName) + Records(db_->pPWDUID) + Records(db_->pPWDSMB) +
           Records(db_->pPWDMail) + Records(db_->pPWDShadow);
  }
  std::string bob_hash_;
};

TEST_F(UserDbSetTest, AddsAUserWithANullPasswordAndTheDefaults) {
  VALTUSER user = {};
  user.szName = const_cast<char*>("Ann");
  user.uid = 1031;
  user.gid = 100;
  user.szGecos = const_cast<char*>("a:b;c");
  // Set fills the caller's struct with the defaults it stores: the home, the shell and an empty
  // password.
  ASSERT_EQ(VALTUserDBSet(db_.get(), nullptr, 0, &user), 0);
  EXPECT_STREQ(user.szHome, "/nonexist");
  EXPECT_STREQ(user.szShell, "/bin/csh");
  EXPECT_STREQ(user.szPasswd, "");
  EXPECT_STREQ(user.szGecos, "a:b;c");
  // The gecos 'a:b;c' is stored escaped as 'a;,b;;c' and reads back unescaped.
  EXPECT_EQ(Record(db_->pPWDName, "ANN"), "Ann:x:1031:100:a;,b;;c:/nonexist:/bin/csh");
  EXPECT_EQ(Record(db_->pPWDMail, "ANN"), "-");
  EXPECT_NE(Records(db_->pPWDUID).find("001031=ANN\n"), std::string::npos);
  const std::vector<std::string> shadow = Fields(Record(db_->pPWDShadow, "ANN"));
  ASSERT_EQ(shadow.size(), 9u);
  EXPECT_EQ(shadow[0], "Ann");
  // 28 characters are '$1$', a two-character salt, '$' and 22 hash characters, which puts the
  // second '$' at index 5.
  ASSERT_EQ(shadow[1].size(), 28u) << shadow[1];
  EXPECT_EQ(shadow[1].substr(0, 3), "$1$");
  EXPECT_EQ(shadow[1][5], '$');
  EXPECT_EQ(std::string(crypt("", shadow[1].c_str())), shadow[1]);
  // The change day is today, and the expire field (index 7) stays empty when no expire value is
  // set.
  EXPECT_EQ(shadow[2], Today());
  EXPECT_EQ(Fields(Record(db_->pPWDShadow, "ANN"))[7], "");
  const std::vector<std::string> smb = Fields(Record(db_->pPWDSMB, "ANN"));
  // Seven fields: the name, the uid, the two hashes, the flags, 'LCT-' plus 8 characters, and an
  // empty field after the last colon.
  ASSERT_EQ(smb.size(), 7u);
  const auto hashes = valt::crypt::SmbHashFieldsOf("");
  ASSERT_TRUE(hashes);
  EXPECT_EQ(smb[1], "1031");
  EXPECT_EQ(smb[2], hashes->lm);
  EXPECT_EQ(smb[3], kEmptyNt);
  EXPECT_EQ(smb[4], "[U          ]");
  EXPECT_EQ(smb[5].substr(0, 4), "LCT-");
  EXPECT_EQ(smb[5].size(), 12u);
  EXPECT_EQ(smb[6], "");
  UniqueUser back = Get("ANN");
  EXPECT_STREQ(back->szGecos, "a:b;c");
}

TEST_F(UserDbSetTest, AddsAUserSharingAUidAndWithExpireAndMail) {
  VALTUSER user = {};
  user.szName = const_cast<char*>("carl");
  user.szPasswd = const_cast<char*>("pw");
  user.uid = 1030;
  user.gid = 100;
  user.expire = 20000;
  user.szMail = const_cast<char*>("c@x");
  ASSERT_EQ(VALTUserDBSet(db_.get(), nullptr, 0, &user), 0);
  // A user added under a shared uid gets its uid record after the existing ones with the same key.
  EXPECT_NE(Records(db_->pPWDUID).find("001030=BOB\n001030=ALICE\n001030=CARL\n"),
            std::string::npos)
      << Records(db_->pPWDUID);
  EXPECT_EQ(Record(db_->pPWDMail, "CARL"), "carl=\"c@x\"");
  const std::vector<std::string> shadow = Fields(Record(db_->pPWDShadow, "CARL"));
  EXPECT_EQ(shadow[7], "20000");
  EXPECT_EQ(std::string(crypt("pw", shadow[1].c_str())), shadow[1]);
}

TEST_F(UserDbSetTest, RefusesBadArgumentsNamesAndTakenNames) {
  const std::string before = All();
  VALTUSER user = {};
  user.uid = 1040;
  const struct {
    PVALTUSERDB db;
    const char* name;
    const char* old_key;
    int code;
  } kCases[] = {{nullptr, "zed", nullptr, ERR_BAD_PARAMETER},
                {db_.get(), nullptr, nullptr, ERR_BAD_USER_NAME},
                {db_.get(), "z:d", nullptr, ERR_BAD_USER_NAME},
                {db_.get(), "-zed", nullptr, ERR_BAD_USER_NAME},
                {db_.get(), "BoB", nullptr, ERR_USER_EXISTS},
                {db_.get(), "alice", "BOB", ERR_USER_EXISTS},
                {db_.get(), "zed", "NOBODY", ERR_USER_NOT_FOUND}};
  for (const auto& c : kCases) {
    user.szName = const_cast<char*>(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTUserDBSet(c.db, c.old_key,
                            c.old_key ? static_cast<int>(std::strlen(c.old_key)) : 0, &user),
              -1)
        << (c.name ? c.name : "null");
    EXPECT_EQ(VLIBErrorGet(), c.code) << (c.name ? c.name : "null");
  }
  // A null user is refused too.
  EXPECT_EQ(VALTUserDBSet(db_.get(), nullptr, 0, nullptr), -1);
  // None of the refused calls changed any file.
  EXPECT_EQ(All(), before);
}

TEST_F(UserDbSetTest, ReplacingTheDescriptionKeepsTheHashesAndResetsTheDay) {
  UniqueUser bob = Get("BOB");
  bob->szGecos = const_cast<char*>("Bob: new");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  EXPECT_EQ(Record(db_->pPWDName, "BOB"), "bob:x:1030:100:Bob;, new:/home/bob:/bin/sh");
  // The hash stays, but the change day becomes today.
  EXPECT_EQ(Record(db_->pPWDShadow, "BOB"), "bob:" + bob_hash_ + ":" + Today() + ":0:99999:7:::");
  const std::vector<std::string> smb = Fields(Record(db_->pPWDSMB, "BOB"));
  // When the password does not change, the smb hashes are copied from the old line.
  EXPECT_EQ(smb[2], std::string(32, 'A'));
  EXPECT_EQ(smb[3], std::string(32, 'B'));
  EXPECT_EQ(Record(db_->pPWDMail, "BOB"), "bob=\"b@x\"");
  // Replacing rewrites the uid record, so BOB now follows ALICE under 001030.
  EXPECT_NE(Records(db_->pPWDUID).find("001030=ALICE\n001030=BOB\n"), std::string::npos)
      << Records(db_->pPWDUID);
}

TEST_F(UserDbSetTest, UnchangedPasswordWithoutAnOldSmbLineGetsNoHashes) {
  // The stored key is 4 bytes, the name and its NUL, while the old key passed to Set is 3 bytes.
  ASSERT_EQ(VALTBDbDelete(db_->pPWDSMB, "BOB", 4), 0);
  UniqueUser bob = Get("BOB");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  const std::vector<std::string> smb = Fields(Record(db_->pPWDSMB, "BOB"));
  // With no old line to copy from and no new password, both hash fields are filled with X.
  EXPECT_EQ(smb[2], kNoHash);
  EXPECT_EQ(smb[3], kNoHash);
}

TEST_F(UserDbSetTest, ANewPasswordKeepsTheSaltAndRecomputesTheHashes) {
  UniqueUser bob = Get("BOB");
  bob->szPasswd = const_cast<char*>("fresh");
  bob->szMail = const_cast<char*>("");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  const std::string hash = Fields(Record(db_->pPWDShadow, "BOB"))[1];
  // '$1$bobsalt$', the old hash's 11-character prefix, is reused with the new password.
  EXPECT_EQ(hash.substr(0, 11), "$1$bobsalt$");
  EXPECT_EQ(std::string(crypt("fresh", hash.c_str())), hash);
  const auto hashes = valt::crypt::SmbHashFieldsOf("fresh");
  ASSERT_TRUE(hashes);
  EXPECT_EQ(Fields(Record(db_->pPWDSMB, "BOB"))[3], hashes->nt);
  // The emptied address removed the mail record.
  EXPECT_EQ(Record(db_->pPWDMail, "BOB"), "-");
}

TEST_F(UserDbSetTest, RenameMovesEveryRecordAndOnlyItsOwnUidRecord) {
  UniqueUser bob = Get("BOB");
  bob->szName = const_cast<char*>("robert");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  for (VALTBDB* file : {db_->pPWDName, db_->pPWDSMB, db_->pPWDMail, db_->pPWDShadow}) {
    EXPECT_EQ(Record(file, "BOB"), "-");
  }
  // ROBERT's record replaces BOB's under 001030, and ALICE's is untouched.
  EXPECT_EQ(Records(db_->pPWDUID), "001024=ADMIN\n001030=ALICE\n001030=ROBERT\n");
  EXPECT_EQ(Record(db_->pPWDName, "ROBERT"),
            "robert:x:1030:100:Bob;, the builder:/home/bob:/bin/sh");
  EXPECT_EQ(Record(db_->pPWDMail, "ROBERT"), "robert=\"b@x\"");
  // The hashes and the mail move to the new key unchanged.
  EXPECT_EQ(Fields(Record(db_->pPWDShadow, "ROBERT"))[1], bob_hash_);
  EXPECT_EQ(Fields(Record(db_->pPWDSMB, "ROBERT"))[2], std::string(32, 'A'));
}

TEST_F(UserDbSetTest, KeptUsersKeepTheirNameUidAndUidRecord) {
  const std::string before = All();
  UniqueUser admin = Get("ADMIN");
  admin->szName = const_cast<char*>("boss");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBSet(db_.get(), "ADMIN", 5, admin.get()), -1);
  // Renaming a kept user reports the same error as deleting one.
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_DELETABLE);
  admin->szName = const_cast<char*>("admin");
  admin->uid = 1050;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTUserDBSet(db_.get(), "ADMIN", 5, admin.get()), -1);
  // Changing a kept user's uid is refused as a bad parameter.
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(All(), before);

  admin->uid = 1024;
  admin->szGecos = const_cast<char*>("Chief");
  admin->szMail = const_cast<char*>("");
  // With the name and uid unchanged, the description and mail may change, and the empty mail
  // removes its record.
  ASSERT_EQ(VALTUserDBSet(db_.get(), "ADMIN", 5, admin.get()), 0);
  EXPECT_EQ(Record(db_->pPWDName, "ADMIN"), "admin:x:1024:100:Chief:/root:/bin/sh");
  EXPECT_EQ(Records(db_->pPWDUID), "001024=ADMIN\n001030=BOB\n001030=ALICE\n");
  EXPECT_EQ(Record(db_->pPWDMail, "ADMIN"), "-");
}

TEST_F(UserDbSetTest, AFailedReplacePutsTheOldRecordsBack) {
  VALTBDB* const files[] = {db_->pPWDName, db_->pPWDSMB, db_->pPWDMail, db_->pPWDShadow};
  std::vector<std::string> before;
  for (VALTBDB* file : files) before.push_back(Records(file));
  UniqueUser bob = Get("BOB");
  bob->szName = const_cast<char*>("robert");
  // crypt() refuses a password this long, after the passwd line is stored.
  const std::string too_long(600, 'p');
  bob->szPasswd = const_cast<char*>(too_long.c_str());
  VLIBErrorSet(0);
  // Set has to undo the rename it had begun, including the passwd line it already stored.
  EXPECT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Records(files[i]), before[i]) << i;
  // The uid record is back; equal uids may come in another order.
  EXPECT_EQ(Records(db_->pPWDUID), "001024=ADMIN\n001030=ALICE\n001030=BOB\n");
}

// A delete that fails part way (the shadow file cannot be written) has
// removed the other records: they are put back, and since the shadow record
// cannot be rewritten either, the sync times are invalidated so that the next
// open rebuilds from the account files.
TEST_F(UserDbSetTest, AReplaceWhoseDeleteFailsPutsBackAndInvalidatesTheSyncTimes) {
  const std::string prefix = dir_.Path("db");
  db_.reset();  // written out, so that a second handle sees every record
  bool created = false;
  db_ = OpenUserDbFiles(prefix.c_str(), false, &created);
  ASSERT_TRUE(db_);
  for (VALTBDB* file :
       {db_->pPWDName, db_->pPWDUID, db_->pPWDSMB, db_->pPWDMail, db_->pPWDShadow}) {
    // Every file gets a known sync time, so the rebuild check below can tell whether it was
    // invalidated.
    ASSERT_EQ(VALTBDbConfSyncTimeSet(file, 12345), 0);
  }
  const std::string before = All();
  VALTBDB* const writable = db_->pPWDShadow;
  // A read-only handle replaces the shadow handle, so the shadow write fails during the rename.
  db_->pPWDShadow = VALTBDbOpen((prefix + ".shadow").c_str(), O_RDONLY, 0);
  ASSERT_NE(db_->pPWDShadow, nullptr);
  UniqueUser bob = Get("BOB");
  bob->szName = const_cast<char*>("robert");
  EXPECT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), -1);
  EXPECT_NE(VLIBErrorGet(), 0);
  VALTBDbClose(db_->pPWDShadow);
  // The writable handle goes back before the fixture closes the database; the read-only one is
  // closed here.
  db_->pPWDShadow = writable;
  EXPECT_EQ(Records(db_->pPWDUID), "001024=ADMIN\n001030=ALICE\n001030=BOB\n");
  EXPECT_EQ(Record(db_->pPWDName, "ROBERT"), "-");
  // Only the total size is compared, because the restored uid records may come in another order.
  EXPECT_EQ(All().size(), before.size());
  for (VALTBDB* file : {db_->pPWDName, db_->pPWDUID, db_->pPWDSMB, db_->pPWDMail}) {
    // 1 means the stamp 12345 no longer counts, so the next open rebuilds this file.
    EXPECT_EQ(VALTBDbIsNeedToRebuild(file, 12345), 1);
  }
}

TEST_F(UserDbSetTest, AnOldSmbLineOfAnotherFieldCountIsRefused) {
  // Four fields instead of the seven that a stored smb line has.
  valt::test::PutText(db_->pPWDSMB, "BOB", "bob:1030:AA:BB");
  const std::string before = All();
  UniqueUser bob = Get("BOB");
  VLIBErrorSet(0);
  // Set reads the old smb line to keep its hashes, so an old line with the wrong field count fails
  // the whole replace.
  EXPECT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  // Nothing was written before the refusal.
  EXPECT_EQ(All(), before);
}

}  // namespace
