// The account changes against a real rsync daemon on the device's loopback
// (netbkp/rsync_daemon_fixture.h): a real rsync client logs in with the
// secret made from an account's clear password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/netbkp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netbkp/netbkp_secret.h"
#include "netbkp/netbkp_test_util.h"
#include "netbkp/rsync_daemon_fixture.h"
#include "tests/support/device_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::File;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::ReadFile;
using valt::test::RunProcess;
using valt::test::TempDir;

// The device's module before any account: the daemon reads the conf at every
// connection, the pid file tells the script which daemon to stop.
constexpr char kConf[] =
    "pid file = /var/run/rsyncd.pid\n"
    "use chroot = no\n"
    "reverse lookup = no\n"
    "uid = 0\n"
    "gid = 0\n"
    "\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "read only = yes\n";

class RsyncDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::create_directories(std::filesystem::path(kRsyncdScript).parent_path());
    std::filesystem::create_directories(valt::test::kNetBackupDir);
    ASSERT_TRUE(valt::test::WriteWholeFile(
        std::string(valt::test::kNetBackupDir) + "/" + valt::test::kNetBackupFile, "data\n"));
    ASSERT_TRUE(valt::test::WriteWholeFile(
        kRsyncdScript, valt::test::RsyncdServiceScript(log_.Path("rsyncd.log")), 0755));
    Place(kRsyncdConf, File(kConf));
    Place(kRsyncdSecrets, {});
    ASSERT_EQ(RunProcess({kRsyncdScript, "start"}, {.out = valt::test::Output::kNull}).ExitCode(),
              0);
  }
  void TearDown() override {
    RunProcess({kRsyncdScript, "stop"}, {.out = valt::test::Output::kNull});
    if (HasFailure()) std::cerr << "daemon log:\n" << ReadFile(log_.Path("rsyncd.log"));
  }

  static std::string Login(const char* user, const std::string& password = "") {
    return valt::test::RsyncLogin(user, password);
  }

  static std::string Secret(const char* password) {
    std::string secret;
    EXPECT_TRUE(valt::netbkp::MakeSecret(password, &secret)) << password;
    return secret;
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

  const std::string rsync_secret = Secret("rsync-pass");
  Change(nullptr, "rsync", rsync_secret, 1);
  EXPECT_EQ(Login("rsync", rsync_secret), "admitted");
  EXPECT_EQ(Login("rsync", Secret("wrong-pass")), "refused");
  EXPECT_EQ(Login("rsync", "rsync-pass"), "refused");  // the clear text is no secret
  EXPECT_EQ(Login(nullptr), "refused");
  EXPECT_EQ(Login("guest", ""), "refused");

  const std::string root_secret = Secret("root-pass");
  Change(nullptr, "root", root_secret, 1);
  EXPECT_EQ(Login("root", root_secret), "admitted");
  EXPECT_EQ(Login("rsync", rsync_secret), "admitted");
  EXPECT_EQ(Login("root", rsync_secret), "refused");

  // The daemon refuses a secrets file that others can read; a change sets
  // the mode back.
  ASSERT_EQ(chmod(kRsyncdSecrets, 0644), 0);
  EXPECT_EQ(Login("rsync", rsync_secret), "refused");
  const std::string new_rsync_secret = Secret("rsync-pass-2");
  Change("rsync", "rsync", new_rsync_secret, 2);
  EXPECT_EQ(Login("rsync", new_rsync_secret), "admitted");
  EXPECT_EQ(Login("rsync", rsync_secret), "refused");

  const std::string admin_secret = Secret("admin-pass");
  Change("rsync", "admin", admin_secret, 2);
  EXPECT_EQ(Login("admin", admin_secret), "admitted");
  EXPECT_EQ(Login("rsync", new_rsync_secret), "refused");

  Change("admin", nullptr, "", 3);
  EXPECT_EQ(Login("admin", admin_secret), "refused");
  EXPECT_EQ(Login("root", root_secret), "admitted");
}

// Without accounts the module must not fall back to no authentication.
TEST_F(RsyncDaemonTest, AfterTheLastAccountIsRemovedNobodyIsAdmitted) {
  const std::string root_secret = Secret("root-pass");
  Change(nullptr, "root", root_secret, 1);
  EXPECT_EQ(Login("root", root_secret), "admitted");

  Change("root", nullptr, "", 3);
  EXPECT_EQ(Login("root", root_secret), "refused");
  EXPECT_EQ(Login(nullptr), "refused");
  EXPECT_EQ(Login("guest", ""), "refused");
  EXPECT_EQ(ReadFile(kRsyncdConf),
            std::string(kConf) + "auth users = ,\nsecrets file = /etc/rsyncd.secrets\n");
  EXPECT_EQ(ReadFile(kRsyncdSecrets), "");

  // The next account is listed alone again.
  Change(nullptr, "rsync", Secret("rsync-pass"), 1);
  EXPECT_EQ(Login("rsync", Secret("rsync-pass")), "admitted");
  EXPECT_EQ(ReadFile(kRsyncdConf),
            std::string(kConf) + "auth users = rsync\nsecrets file = /etc/rsyncd.secrets\n");
}

}  // namespace
