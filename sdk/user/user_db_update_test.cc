#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using valt::test::StoreUser;
using valt::test::TempDir;
using valt::user::DbBlock;
using valt::user::OpenUserDbFiles;
using valt::user::UniqueUserDb;

struct FreeUser {
  void operator()(VALTUSER* user) const { VALTUserFree(user); }
};
using UniqueUser = std::unique_ptr<VALTUSER, FreeUser>;

// Every record of a file as "key=value" lines, '#' records left out.
std::string Records(VALTBDB* file) {
  std::string out;
  void* key = nullptr;
  int cb_key = 0;
  void* value = nullptr;
  int cb_value = 0;
  VALTBDbCursorSetType(file, VALT_BDB_CURSOR_FIRST);
  while (VALTBDbCursorGet(file, 1, &key, &cb_key, &value, &cb_value) == 0) {
    out += std::string(valt::user::TextOf(key, cb_key)) + "=" +
           std::string(valt::user::TextOf(value, cb_value)) + "\n";
    VALTBDbCursorSetType(file, VALT_BDB_CURSOR_NEXT);
  }
  VALTBDbFree(key);
  VALTBDbFree(value);
  return out;
}

// The record of key in file, or "-" when there is none.
std::string Record(VALTBDB* file, const std::string& key) {
  DbBlock line;
  if (valt::user::GetText(file, key, &line) != 0) return "-";
  return std::string(line.text());
}

class UserDbUpdateTest : public testing::Test {
 protected:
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
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 44);
  EXPECT_STREQ(line, "bob:x:1026:100:Bob;, the builder:/home/bob:");
  EXPECT_GE(cb, 44);
  user.szGecos = nullptr;
  user.szHome = nullptr;
  user.uid = -1;
  user.gid = -1;
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 15);
  EXPECT_STREQ(line, "bob:x:-1:-1:::");
  const std::string long_home(300, 'h');
  user.szHome = const_cast<char*>(long_home.c_str());
  ASSERT_EQ(VALTUserDBPack(&user, &line, &cb), 315);
  EXPECT_EQ(std::string(line), "bob:x:-1:-1::" + long_home + ":");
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
  EXPECT_EQ(line, nullptr);
}

TEST_F(UserDbUpdateTest, DeleteRemovesEveryRecordOfTheUserAndOnlyItsOwnUidRecord) {
  StoreUser(db_.get(), "bob:x:1030:100::/home/bob:/bin/sh",
            "bob:$1$ab$x:15000:0:99999:7:::", "bob=\"b@x\"",
            "bob:1030:AA:BB:[U          ]:LCT-00000001:");
  StoreUser(db_.get(), "alice:x:1030:100:::", "alice:$1$cd$y:15000:0:99999:7:::");
  StoreUser(db_.get(), "carol:x:1031:100:::", "carol:$1$ef$z:15000:0:99999:7:::");
  ASSERT_EQ(Records(db_->pPWDUID), "001030=BOB\n001030=ALICE\n001031=CAROL\n");

  VLIBErrorSet(0);
  ASSERT_EQ(VALTUserDBDelete(db_.get(), "BOB"), 0);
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
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_NE(Record(db_->pPWDName, "DOM\\ANN"), "-");
}

}  // namespace
