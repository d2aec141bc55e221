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
