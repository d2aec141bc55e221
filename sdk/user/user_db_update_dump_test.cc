// User changes written back through the dump inside the device: the account
// files that result are real account files after every change.
#include <crypt.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/user.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/process.h"
#include "tests/support/samba_passdb.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

using valt::test::ReadFile;
using valt::test::SmbpasswdFields;
using valt::test::WriteDeviceFile;

using valt::test::kMail;
using valt::test::kPasswd;
using valt::test::kShadow;
using valt::test::kSmb;
using valt::user::UniqueUser;

class UserDbUpdateDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    mkdir("/usr/valt/etc", 0755);
    mkdir("/usr/valt/etc/private", 0700);
    WriteDeviceFile(kPasswd, "root:x:0:0:root:/root:/bin/sh\n");
    WriteDeviceFile(kShadow, "root:$1$r$rrr:14000:0:99999:7:::\n");
    WriteDeviceFile(kMail, "# record user email\n");
    WriteDeviceFile(kSmb, "");
    smb_conf_ = valt::test::WriteSambaPassdbConf(dir_.Path("samba"));
    bool created = false;
    db_ = valt::user::OpenUserDbFiles(dir_.Path("db").c_str(), true, &created);
    ASSERT_TRUE(db_);
    valt::test::StoreUser(db_.get(), "root:x:0:0:root:/root:/bin/sh",
                          "root:$1$r$rrr:14000:0:99999:7:::");
    valt::test::StoreUser(
        db_.get(), "admin:x:1024:100:System:/root:/bin/sh",
        "admin:$1$ad$zzzzzzzzzzzzzzzzzzzzzz:15000:0:99999:7:::", "admin=\"root@x\"");
  }

  int Add(const char* name, const char* password, int uid) {
    VALTUSER user = {};
    user.szName = const_cast<char*>(name);
    user.szPasswd = const_cast<char*>(password);
    user.uid = uid;
    user.gid = 100;
    return VALTUserDBSet(db_.get(), nullptr, 0, &user);
  }

  UniqueUser Get(const char* key) {
    VALTUSER* user = nullptr;
    EXPECT_EQ(VALTUserDBGet(db_.get(), key, &user), 0) << key;
    return UniqueUser(user);
  }

  // Dumps, then checks the files with the system's own readers: every user
  // of users is found with its uid, libcrypt verifies its password against
  // the stored hash and the smbpasswd file holds its line (null: a user
  // stored by the fixture, not checked), every user of gone is absent, and
  // the account checker accepts the files.
  struct Expected {
    const char* name;
    uid_t uid;
    const char* password;
  };
  void DumpAndCheck(const std::vector<Expected>& users, const std::vector<const char*>& gone) {
    ASSERT_EQ(VALTUserDBDump(db_.get()), 0);
    for (const Expected& u : users) {
      SCOPED_TRACE(u.name);
      const passwd* pw = getpwnam(u.name);
      ASSERT_NE(pw, nullptr);
      EXPECT_EQ(pw->pw_uid, u.uid);
      const spwd* sp = getspnam(u.name);
      ASSERT_NE(sp, nullptr);
      const std::string hash = sp->sp_pwdp;
      if (u.password != nullptr) {
        EXPECT_EQ(hash.substr(0, 3), "$1$");
        EXPECT_EQ(std::string(crypt(u.password, hash.c_str())), hash);
        EXPECT_NE(ReadFile(kSmb).find(std::string(u.name) + ":" + std::to_string(u.uid) + ":"),
                  std::string::npos);
      }
    }
    for (const char* name : gone) {
      EXPECT_EQ(getpwnam(name), nullptr) << name;
      EXPECT_EQ(getspnam(name), nullptr) << name;
      EXPECT_EQ(ReadFile(kSmb).find(std::string(name) + ":"), std::string::npos) << name;
    }
    std::string output;
    EXPECT_EQ(valt::test::RunProgram({"/usr/sbin/pwck", "-r", "-q", kPasswd, kShadow}, &output), 0)
        << output;
    // Samba's own reader lists every user with the LM and NT hashes stored.
    // Samba names a user by a SID made from its uid, so of users that share
    // a uid it lists one line for each, all of the same user: those are
    // compared only with the file.
    std::string listed;
    ASSERT_EQ(valt::test::ListSambaPassdb(smb_conf_, &listed), 0) << listed;
    for (const Expected& u : users) {
      if (u.password == nullptr) continue;
      const std::string smb = ReadFile(kSmb);
      const std::string uid_field = std::string(":").append(std::to_string(u.uid)).append(":");
      if (smb.find(uid_field) != smb.rfind(uid_field)) continue;
      const std::vector<std::string> stored = SmbpasswdFields(smb, u.name);
      ASSERT_EQ(stored.size(), 5u) << u.name;
      EXPECT_EQ(SmbpasswdFields(listed, u.name), stored) << listed;
    }
  }

  valt::test::TempDir dir_;
  valt::user::UniqueUserDb db_;
  std::string smb_conf_;
};

TEST_F(UserDbUpdateDumpTest, AddReplaceRenameAndDeleteEachDumpRealAccountFiles) {
  // Added: a user with a null password, and two users sharing a uid.
  ASSERT_EQ(Add("ann", nullptr, 1031), 0);
  ASSERT_EQ(Add("bob", "bobpw", 1030), 0);
  ASSERT_EQ(Add("carl", "carlpw", 1030), 0);
  DumpAndCheck({{"root", 0, nullptr},
                {"admin", 1024, nullptr},
                {"ann", 1031, ""},
                {"bob", 1030, "bobpw"},
                {"carl", 1030, "carlpw"}},
               {});
  EXPECT_EQ(getpwnam("ann")->pw_dir, std::string("/nonexist"));
  EXPECT_EQ(getpwnam("ann")->pw_shell, std::string("/bin/csh"));

  // Replaced: a new password, keeping the salt.
  const std::string old_hash = getspnam("bob")->sp_pwdp;
  UniqueUser bob = Get("BOB");
  bob->szPasswd = const_cast<char*>("newpw");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  DumpAndCheck({{"bob", 1030, "newpw"}, {"carl", 1030, "carlpw"}}, {});
  EXPECT_EQ(std::string(getspnam("bob")->sp_pwdp).substr(0, 6), old_hash.substr(0, 6));

  // Renamed: the user that shares the uid stays.
  bob = Get("BOB");
  bob->szName = const_cast<char*>("robert");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "BOB", 3, bob.get()), 0);
  DumpAndCheck({{"robert", 1030, "newpw"}, {"carl", 1030, "carlpw"}}, {"bob"});

  // Deleted: again only this user.
  ASSERT_EQ(VALTUserDBDelete(db_.get(), "ROBERT"), 0);
  DumpAndCheck({{"carl", 1030, "carlpw"}, {"ann", 1031, ""}}, {"robert", "bob"});

  // A kept user: not deletable, not renamable, but its description and
  // password may change.
  EXPECT_EQ(VALTUserDBDelete(db_.get(), "ADMIN"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_NOT_DELETABLE);
  UniqueUser admin = Get("ADMIN");
  admin->szName = const_cast<char*>("boss");
  EXPECT_EQ(VALTUserDBSet(db_.get(), "ADMIN", 5, admin.get()), -1);
  admin->szName = const_cast<char*>("admin");
  admin->szGecos = const_cast<char*>("Chief: of all");
  admin->szPasswd = const_cast<char*>("adminpw");
  admin->szMail = const_cast<char*>("");
  ASSERT_EQ(VALTUserDBSet(db_.get(), "ADMIN", 5, admin.get()), 0);
  DumpAndCheck({{"admin", 1024, "adminpw"}, {"carl", 1030, "carlpw"}}, {"boss"});
  EXPECT_STREQ(getpwnam("admin")->pw_gecos, "Chief;, of all");
  EXPECT_EQ(ReadFile(kMail), "# record user email\n");
  EXPECT_EQ(ReadFile(kPasswd).find("admin:"), ReadFile(kPasswd).find("\n") + 1);
}

}  // namespace
