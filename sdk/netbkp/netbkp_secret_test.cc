// A net-backup password's hash and secret, a stored secret read back and
// deleted, and the account names, on the device's "/etc/rsyncd.secrets".
#include "netbkp/netbkp_secret.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/base64.h>
#include <valt/netbkp.h>

#include <cstring>
#include <string>

#include "netbkp/netbkp_test_util.h"
#include "tests/support/device_log.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::File;
using valt::test::FileState;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::StateOf;

class NetBkpSecretTest : public testing::Test {
 protected:
  void SetUp() override { VALT_REQUIRE_DEVICE(); }
};

// "%s|%s" of the DES hash and the Base64 cipher text; the answers come from a
// model of the cipher and of the Base64 encoder's stop at a zero byte.
TEST_F(NetBkpSecretTest, SecretIsTheHashAndTheEncipheredPassword) {
  struct Case {
    const char* password;
    const char* secret;
  };
  const Case cases[] = {
      {"abc", "wpHxG4Adra6Jw|Aoxb"},
      // 8 cipher bytes: the last group carries a zero byte instead of padding.
      {"password", "wpxBzeru/C5gY|GpwW9NgkxBkA"},
      {"Secret-123", "wp1mcPIsXILoc|hxtbFR9U2gTLdQAA"},
      {"", "wpjzXzebUjGgY|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::string secret;
    ASSERT_TRUE(valt::netbkp::MakeSecret(c.password, &secret));
    EXPECT_EQ(secret, c.secret);
  }
}

// The cipher half gives the password back: decoded and enciphered again.
TEST_F(NetBkpSecretTest, SecretCarriesThePasswordBack) {
  const std::string password = "Backup at 3 a.m.";
  std::string secret;
  ASSERT_TRUE(valt::netbkp::MakeSecret(password.c_str(), &secret));
  const std::string text = secret.substr(secret.find('|') + 1);
  char cipher[769] = {};
  unsigned size = sizeof cipher - 1;
  ASSERT_EQ(Base64DecodeOneLine(text.c_str(), static_cast<unsigned>(text.size()), cipher, &size),
            1);
  ASSERT_GE(size, password.size());
  ASSERT_EQ(std::strlen(cipher), password.size()) << "a zero cipher byte: pick another password";
  char back[769];
  ASSERT_EQ(VALTStrCrypt(cipher, back, sizeof back), 0);
  EXPECT_EQ(std::string(back), password);
}

// crypt takes up to 511 bytes, the cipher up to 768.
TEST_F(NetBkpSecretTest, PasswordsThatCryptRefusesMakeNoSecret) {
  std::string secret;
  EXPECT_TRUE(valt::netbkp::MakeSecret(std::string(511, 'p').c_str(), &secret));
  EXPECT_EQ(secret.substr(0, 2), "wp");
  for (const size_t length : {512, 769, 2000}) {
    secret = "unchanged";
    EXPECT_FALSE(valt::netbkp::MakeSecret(std::string(length, 'p').c_str(), &secret)) << length;
    EXPECT_EQ(secret, "unchanged");
  }
}

TEST_F(NetBkpSecretTest, CryptPassIsTheDesHashWithTheFixedSalt) {
  char hash[769];
  ASSERT_EQ(VALTNetBkpCryptPass("secret", hash, sizeof hash), 0);
  EXPECT_EQ(std::strlen(hash), 13u);
  EXPECT_EQ(std::string(hash, 2), "wp");
  // DES reads eight characters only.
  char longer[769];
  ASSERT_EQ(VALTNetBkpCryptPass("password-and-more", longer, sizeof longer), 0);
  char first8[769];
  ASSERT_EQ(VALTNetBkpCryptPass("password", first8, sizeof first8), 0);
  EXPECT_STREQ(longer, first8);
  EXPECT_STRNE(hash, first8);

  // Cut to the buffer; a buffer of no bytes gets nothing.
  char cut[5];
  ASSERT_EQ(VALTNetBkpCryptPass("secret", cut, sizeof cut), 0);
  EXPECT_EQ(std::string(cut), std::string(hash, 4));
  char none = 'x';
  EXPECT_EQ(VALTNetBkpCryptPass("secret", &none, 0), 0);
  EXPECT_EQ(none, 'x');
}

TEST_F(NetBkpSecretTest, CryptPassRefusesWhatCryptRefuses) {
  char hash[32];
  std::memset(hash, 'x', sizeof hash);
  DeviceSyslog log;
  // libcrypt answers a password of 512 bytes with its failure text "*0".
  EXPECT_EQ(VALTNetBkpCryptPass(std::string(512, 'p').c_str(), hash, sizeof hash), -1);
  EXPECT_EQ(std::string(hash, sizeof hash), std::string(sizeof hash, '\0'));
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(ErrLine("VALTNetBkpCryptPass({line}): crypt() failed!!"))));

  EXPECT_EQ(VALTNetBkpCryptPass(nullptr, hash, sizeof hash), -1);
  EXPECT_EQ(VALTNetBkpCryptPass("p", nullptr, 8), -1);
  EXPECT_EQ(VALTNetBkpCryptPass("p", hash, -1), -1);
  EXPECT_THAT(log.Messages(), ElementsAre());
}

// The secret comes from the first line (not a comment) whose name before its
// ':' is the name in any case, as the auth users list matches it; never from
// one that merely holds it.
TEST_F(NetBkpSecretTest, GetServerPasswdReadsTheLineThatBeginsWithTheName) {
  struct Case {
    const char* secrets;
    const char* name;
    int result;
    const char* secret;
  };
  const Case cases[] = {
      {"root:wpAAA|Aoxb\nrsync:wpBBB|GpwW\n", "rsync", 0, "wpBBB|GpwW"},
      {"#rsync:old\nrsync:new\n", "rsync", 0, "new"},
      {"xrsync:other\nrsync:mine\n", "rsync", 0, "mine"},
      {"root:a:b|c", "root", 0, "a:b|c"},
      {"rsync:\n", "rsync", 0, ""},
      {"xrsync:other\n", "rsync", -1, ""},
      {"rsync2:other\n", "rsync", -1, ""},
      {"RSYNC:upper\n", "rsync", 0, "upper"},
      {"Rsync:first\nrsync:second\n", "RSYNC", 0, "first"},
      {"", "rsync", -1, ""},
      // A long name is never cut to a key that another name shares.
      {"abcdefghijklmnoZ:theirs\n", "abcdefghijklmnop", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.secrets << " / " << c.name);
    Place(kRsyncdSecrets, File(c.secrets, 0640));
    char secret[64] = "";
    DeviceSyslog log;
    EXPECT_EQ(VALTNetBackupGetServerPasswd(c.name, secret, sizeof secret), c.result);
    EXPECT_STREQ(secret, c.secret);
    if (c.result == 0) {
      EXPECT_THAT(log.Messages(), ElementsAre());
    } else {
      EXPECT_THAT(log.Messages(),
                  ElementsAre(MatchesRegex(ErrLine(
                      "netbkp_get_server_passwd({line}):can not get rsync server password! "))));
    }
  }
}

TEST_F(NetBkpSecretTest, GetServerPasswdCutsToTheBufferAndRefusesBadArguments) {
  Place(kRsyncdSecrets, File("rsync:wpBBB|GpwW\n", 0640));
  char cut[6];
  EXPECT_EQ(VALTNetBackupGetServerPasswd("rsync", cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "wpBBB");
  char none = 'x';
  EXPECT_EQ(VALTNetBackupGetServerPasswd("rsync", &none, 0), 0);
  EXPECT_EQ(none, 'x');

  DeviceSyslog log;
  EXPECT_EQ(VALTNetBackupGetServerPasswd(nullptr, cut, sizeof cut), -1);
  EXPECT_EQ(VALTNetBackupGetServerPasswd("rsync", nullptr, 8), -1);
  EXPECT_EQ(VALTNetBackupGetServerPasswd("rsync", cut, -1), -1);
  EXPECT_THAT(log.Messages(), ElementsAre());

  Place(kRsyncdSecrets, {});
  EXPECT_EQ(VALTNetBackupGetServerPasswd("rsync", cut, sizeof cut), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(MatchesRegex(ErrLine("netbkp_get_server_passwd({line}):can not get rsync server "
                                       "password! "))));
}

TEST_F(NetBkpSecretTest, IsAuthUserKnowsTheThreeAccountsInAnyCase) {
  struct Case {
    const char* name;
    int result;
  };
  const Case cases[] = {
      {"root", 1},  {"ADMIN", 1}, {"RSync", 1}, {"admin ", 0},
      {"roots", 0}, {"", 0},      {"guest", 0}, {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NetBackupIsAuthUser(c.name), c.result) << (c.name ? c.name : "(null)");
  }
}

// Every line of the name goes, in any case: one left behind would be read
// again once the name is added back. The file keeps its owner and mode, and
// everything else.
TEST_F(NetBkpSecretTest, DelSecretDeletesEveryLineOfTheName) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"rsync", "root:a\nrsync:b\nrsync:c\n", "root:a\n"},
      {"RSYNC", "rsync:b\nroot:a\nRsync:c\n", "root:a\n"},
      {"rsync", "#rsync:x\nxrsync:y\nrsync:z", "#rsync:x\nxrsync:y\n"},
      {"admin", "root:a\nrsync:b\n", "root:a\nrsync:b\n"},
      {"rsync", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " / " << c.before);
    Place(kRsyncdSecrets, File(c.before, 0600, 0, 7));
    DeviceSyslog log;
    EXPECT_EQ(NetBackupDelSecret(c.name), 0);
    EXPECT_EQ(StateOf(kRsyncdSecrets), File(c.after, 0600, 0, 7));
    EXPECT_THAT(log.Messages(), ElementsAre());
  }
}

TEST_F(NetBkpSecretTest, DelSecretNeedsTheFileAndNeverMakesIt) {
  Place(kRsyncdSecrets, {});
  DeviceSyslog log;
  EXPECT_EQ(NetBackupDelSecret("rsync"), -1);
  EXPECT_EQ(StateOf(kRsyncdSecrets), FileState{});
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(
                  ErrLine("netbkp_del_secret NetBackupDelSecret({line}): stat(/etc/rsyncd.secrets) "
                          "failed! error_code[2]=[No such file or directory]"))));
  EXPECT_EQ(NetBackupDelSecret(nullptr), -1);
  EXPECT_THAT(log.Messages(), ElementsAre());
}

}  // namespace
