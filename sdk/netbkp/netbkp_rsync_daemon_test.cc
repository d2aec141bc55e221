// The account changes against a real rsync daemon on the device's loopback
// (netbkp/rsync_daemon_fixture.h): a real rsync client logs in with the
// secret made from an account's clear password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/netbkp.h>

#include <string>
#include <vector>

#include "netbkp/netbkp_test_util.h"
#include "netbkp/rsync_daemon_fixture.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::kRsyncdConf;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::ReadFile;
using valt::test::SecretOf;
using valt::test::TempDir;

class RsyncDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    Place(kRsyncdSecrets, {});
    valt::test::StartRsyncDaemon(valt::test::kRsyncdModuleConf, log_.Path("rsyncd.log"));
  }
  void TearDown() override { valt::test::StopRsyncDaemon(log_.Path("rsyncd.log")); }

  static std::string Login(const char* user, const std::string& password = "") {
    return valt::test::RsyncLogin(user, password);
  }

  // The change, and the daemon it left running is a new one.
  static void Change(const char* old_name, const char* new_name, const std::string& secret,
                     int type) {
    const std::string daemon_before = ReadFile(valt::test::kRsyncdPidFile);
    ASSERT_EQ(VALTNetBackupSetServerPasswd(old_name, new_name,
                                           secret.empty() ? nullptr : secret.c_str(), type),
              0);
    const std::string daemon_after = ReadFile(valt::test::kRsyncdPidFile);
    EXPECT_NE(daemon_after, daemon_before);
  }

  TempDir log_;
};

TEST_F(RsyncDaemonTest, AdmitsExactlyTheAccountsWithTheirSecrets) {
  // Before any account the module has no authentication at all.
  EXPECT_EQ(Login(nullptr), "admitted");

  const std::string rsync_secret = SecretOf("rsync-pass");
  Change(nullptr, "rsync", rsync_secret, 1);
  EXPECT_EQ(Login("rsync", rsync_secret), "admitted");
  EXPECT_EQ(Login("rsync", SecretOf("wrong-pass")), "refused");
  EXPECT_EQ(Login("rsync", "rsync-pass"), "refused");  // the clear text is no secret
  EXPECT_EQ(Login(nullptr), "refused");
  EXPECT_EQ(Login("guest", ""), "refused");

  const std::string root_secret = SecretOf("root-pass");
  Change(nullptr, "root", root_secret, 1);
  EXPECT_EQ(Login("root", root_secret), "admitted");
  EXPECT_EQ(Login("rsync", rsync_secret), "admitted");
  EXPECT_EQ(Login("root", rsync_secret), "refused");

  // The daemon refuses a secrets file that others can read; a change sets
  // the mode back.
  ASSERT_EQ(chmod(kRsyncdSecrets, 0644), 0);
  EXPECT_EQ(Login("rsync", rsync_secret), "refused");
  const std::string new_rsync_secret = SecretOf("rsync-pass-2");
  Change("rsync", "rsync", new_rsync_secret, 2);
  EXPECT_EQ(Login("rsync", new_rsync_secret), "admitted");
  EXPECT_EQ(Login("rsync", rsync_secret), "refused");

  const std::string admin_secret = SecretOf("admin-pass");
  Change("rsync", "admin", admin_secret, 2);
  EXPECT_EQ(Login("admin", admin_secret), "admitted");
  EXPECT_EQ(Login("rsync", new_rsync_secret), "refused");

  Change("admin", nullptr, "", 3);
  EXPECT_EQ(Login("admin", admin_secret), "refused");
  EXPECT_EQ(Login("root", root_secret), "admitted");
}

// A removal in another case, or one cut short between its two files, used to
// leave the account's secrets line behind; the next add appended a second
// line after it, and the daemon, which takes the first, kept admitting the
// old secret. Lines are matched as the auth users list is, without regard to
// case, and an add replaces any line of its name.
TEST_F(RsyncDaemonTest, AnAccountAddedBackHasItsNewSecretOnly) {
  const std::string old_secret = SecretOf("rsync-old");
  Change(nullptr, "rsync", old_secret, 1);
  Change("RSYNC", nullptr, "", 3);
  EXPECT_EQ(ReadFile(kRsyncdSecrets), "");
  EXPECT_EQ(Login("rsync", old_secret), "refused");

  const std::string new_secret = SecretOf("rsync-new");
  for (const std::string& stale : {std::string("rsync:") + old_secret + "\n",
                                   std::string("RSYNC:x\nrsync:") + old_secret + "\nroot:r\n"}) {
    SCOPED_TRACE(stale);
    Place(kRsyncdSecrets, valt::test::File(stale, 0640, 0, 25));
    Change(nullptr, "rsync", new_secret, 1);
    EXPECT_EQ(Login("rsync", new_secret), "admitted");
    EXPECT_EQ(Login("rsync", old_secret), "refused");
    const std::string secrets = ReadFile(kRsyncdSecrets);
    EXPECT_EQ(secrets.find("rsync:"), secrets.rfind("rsync:")) << secrets;
    Change("rsync", nullptr, "", 3);
  }
}

// The daemon matches names with regard to case: an add of a name listed in
// another spelling used to keep the listed spelling and write the secret
// under the new one, after which neither spelling logged in. The add takes
// the listed name's place, as a rename to that spelling does, and the daemon
// admits the added spelling with the new secret only.
TEST_F(RsyncDaemonTest, AnAddInAnotherCaseLogsInWithTheNewSecret) {
  const std::string old_secret = SecretOf("rsync-old");
  Change(nullptr, "rsync", old_secret, 1);
  Change(nullptr, "root", SecretOf("root-pass"), 1);
  ASSERT_EQ(Login("rsync", old_secret), "admitted");

  const std::string new_secret = SecretOf("rsync-new");
  Change(nullptr, "RSYNC", new_secret, 1);
  EXPECT_EQ(Login("RSYNC", new_secret), "admitted");
  EXPECT_EQ(Login("RSYNC", old_secret), "refused");
  EXPECT_EQ(Login("rsync", new_secret), "refused");
  EXPECT_EQ(Login("rsync", old_secret), "refused");
  EXPECT_EQ(Login("root", SecretOf("root-pass")), "admitted");
  EXPECT_EQ(ReadFile(kRsyncdConf), std::string(valt::test::kRsyncdModuleConf) +
                                       "auth users = RSYNC,root\n"
                                       "secrets file = /etc/rsyncd.secrets\n");
  EXPECT_EQ(ReadFile(kRsyncdSecrets),
            "RSYNC:" + new_secret + "\nroot:" + SecretOf("root-pass") + "\n");

  // The same spelling again changes only the secret.
  Change(nullptr, "RSYNC", old_secret, 1);
  EXPECT_EQ(Login("RSYNC", old_secret), "admitted");
  EXPECT_EQ(Login("RSYNC", new_secret), "refused");
}

// Names the daemon reads otherwise than they are written: its configuration
// joins the next line to one that ends in '\', takes '\' in a name for the
// escape of its patterns, and takes form feeds and vertical tabs for blanks
// (trimmed at the ends of its values). Each is refused before anything
// changes, as a wildcard is, and the listed account keeps logging in.
TEST_F(RsyncDaemonTest, NamesTheDaemonReadsOtherwiseAreRefused) {
  const std::string secret = SecretOf("rsync-pass");
  Change(nullptr, "rsync", secret, 1);
  const valt::test::FileState conf = valt::test::StateOf(kRsyncdConf);
  const valt::test::FileState secrets = valt::test::StateOf(kRsyncdSecrets);
  struct Case {
    const char* name;
    int type;  // 1: added, 2: "rsync" renamed to it
  };
  const Case cases[] = {
      {"x\\", 1},    {"x\\", 2},  {"\\", 1},      {"r\\sync", 1}, {"r\\sync", 2},
      {"a\\\\b", 1}, {"a\fb", 1}, {"a\f", 1},     {"\fa", 2},     {"a\vb", 1},
      {"a\v", 2},    {"\va", 1},  {"rsync\f", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.name)) + " type " + std::to_string(c.type));
    const char* old_name = c.type == 2 ? "rsync" : nullptr;
    EXPECT_EQ(VALTNetBackupSetServerPasswd(old_name, c.name, secret.c_str(), c.type), -1);
    EXPECT_EQ(valt::test::StateOf(kRsyncdConf), conf);
    EXPECT_EQ(valt::test::StateOf(kRsyncdSecrets), secrets);
    EXPECT_EQ(Login("rsync", secret), "admitted");
    // Put back what a change that got through did, for the next case.
    valt::test::Place(kRsyncdConf, conf);
    valt::test::Place(kRsyncdSecrets, secrets);
  }
}

// The daemon reads a secrets line into 1024 bytes: a longer one is read as
// two lines, the second of the secret's making. Such a secret is refused;
// the longest line it reads whole is written.
TEST_F(RsyncDaemonTest, ASecretTheDaemonWouldReadAsTwoLinesIsRefused) {
  const std::string split = std::string(1017, 's') + "root:evil";
  Place(kRsyncdConf, valt::test::File(std::string(valt::test::kRsyncdModuleConf) +
                                      "auth users = rsync,root\n"
                                      "secrets file = /etc/rsyncd.secrets\n"));
  Place(kRsyncdSecrets, valt::test::File(std::string("rsync:") + split + "\n", 0600));
  EXPECT_EQ(Login("root", "evil"), "admitted");  // what the refusal keeps out

  Place(kRsyncdSecrets, valt::test::File("", 0600));
  EXPECT_EQ(VALTNetBackupSetServerPasswd(nullptr, "rsync", split.c_str(), 1), -1);
  EXPECT_EQ(ReadFile(kRsyncdSecrets), "");

  const std::string longest(1022 - std::string("rsync:").size(), 's');
  Change(nullptr, "rsync", longest, 1);
  EXPECT_EQ(ReadFile(kRsyncdSecrets), std::string("rsync:") + longest + "\n");
  EXPECT_EQ(Login("rsync", longest), "admitted");
  EXPECT_EQ(Login("root", "evil"), "refused");
}

// Without accounts the module must not fall back to no authentication.
TEST_F(RsyncDaemonTest, AfterTheLastAccountIsRemovedNobodyIsAdmitted) {
  const std::string root_secret = SecretOf("root-pass");
  Change(nullptr, "root", root_secret, 1);
  EXPECT_EQ(Login("root", root_secret), "admitted");

  Change("root", nullptr, "", 3);
  EXPECT_EQ(Login("root", root_secret), "refused");
  EXPECT_EQ(Login(nullptr), "refused");
  EXPECT_EQ(Login("guest", ""), "refused");
  EXPECT_EQ(ReadFile(kRsyncdConf), std::string(valt::test::kRsyncdModuleConf) +
                                       "auth users = ,\nsecrets file = /etc/rsyncd.secrets\n");
  EXPECT_EQ(ReadFile(kRsyncdSecrets), "");

  // The next account is listed alone again.
  Change(nullptr, "rsync", SecretOf("rsync-pass"), 1);
  EXPECT_EQ(Login("rsync", SecretOf("rsync-pass")), "admitted");
  EXPECT_EQ(ReadFile(kRsyncdConf), std::string(valt::test::kRsyncdModuleConf) +
                                       "auth users = rsync\nsecrets file = /etc/rsyncd.secrets\n");
}

}  // namespace
