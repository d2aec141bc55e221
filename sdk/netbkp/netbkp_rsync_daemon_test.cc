// The account changes against a real rsync daemon on the device's loopback:
// the service script's place holds a small script that stops and starts
// "rsync --daemon" with "/etc/rsyncd.conf", and a real rsync client logs in
// with the secret made from an account's clear password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/netbkp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netbkp/netbkp_secret.h"
#include "netbkp/netbkp_test_util.h"
#include "tests/support/device_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::File;
using valt::test::kRsyncdConf;
using valt::test::kRsyncdScript;
using valt::test::kRsyncdSecrets;
using valt::test::Place;
using valt::test::ProcessOptions;
using valt::test::ProcessResult;
using valt::test::ReadFile;
using valt::test::RunProcess;
using valt::test::TempDir;

constexpr char kRsync[] = "/usr/bin/rsync";
constexpr char kPidFile[] = "/var/run/rsyncd.pid";
constexpr char kModuleDir[] = "/volume1/NetBackup";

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

// stop: ends the daemon of the pid file and waits for it. start: starts a
// daemon on 127.0.0.1 and waits until it answers a module listing.
std::string ServiceScript(const std::string& log) {
  return "#!/bin/sh\n"
         "PATH=/usr/bin:/bin\n"
         "case \"$1\" in\n"
         "stop)\n"
         "  [ -f /var/run/rsyncd.pid ] || exit 0\n"
         "  pid=$(cat /var/run/rsyncd.pid)\n"
         "  kill \"$pid\" 2>/dev/null\n"
         "  i=0\n"
         "  while kill -0 \"$pid\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
         "  rm -f /var/run/rsyncd.pid\n"
         "  ;;\n"
         "start)\n"
         "  mkdir -p /var/run\n"
         "  rsync --daemon --config=/etc/rsyncd.conf --address=127.0.0.1 --log-file='" +
         log +
         "' || exit 1\n"
         "  i=0\n"
         "  until rsync rsync://127.0.0.1/ >/dev/null 2>&1; do\n"
         "    [ $i -lt 100 ] || exit 1\n"
         "    sleep 0.05; i=$((i+1))\n"
         "  done\n"
         "  ;;\n"
         "esac\n";
}

class RsyncDaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    std::filesystem::create_directories(std::filesystem::path(kRsyncdScript).parent_path());
    std::filesystem::create_directories(kModuleDir);
    ASSERT_TRUE(valt::test::WriteWholeFile(std::string(kModuleDir) + "/backup.txt", "data\n"));
    ASSERT_TRUE(
        valt::test::WriteWholeFile(kRsyncdScript, ServiceScript(log_.Path("rsyncd.log")), 0755));
    Place(kRsyncdConf, File(kConf));
    Place(kRsyncdSecrets, {});
    ASSERT_EQ(RunProcess({kRsyncdScript, "start"}, {.out = valt::test::Output::kNull}).ExitCode(),
              0);
  }
  void TearDown() override {
    RunProcess({kRsyncdScript, "stop"}, {.out = valt::test::Output::kNull});
    if (HasFailure()) std::cerr << "daemon log:\n" << ReadFile(log_.Path("rsyncd.log"));
  }

  // What the daemon answers a listing of the module: "admitted",
  // "refused", or the client's whole output. A null user logs in without a
  // name or password.
  static std::string Login(const char* user, const std::string& password = "") {
    ProcessOptions options{.env = std::vector<std::string>{"PATH=/usr/bin:/bin"},
                           .err = valt::test::Output::kJoin};
    std::string url = "rsync://127.0.0.1/NetBackup/";
    if (user != nullptr) {
      url = std::string("rsync://") + user + "@127.0.0.1/NetBackup/";
      options.env->push_back("RSYNC_PASSWORD=" + password);
    }
    const ProcessResult result = RunProcess({kRsync, url}, options);
    if (result.ExitCode() == 0 && result.out.find("backup.txt") != std::string::npos) {
      return "admitted";
    }
    if (result.ExitCode() == 5 &&
        result.out.find("@ERROR: auth failed on module NetBackup") != std::string::npos) {
      return "refused";
    }
    return "exit " + std::to_string(result.ExitCode()) + ": " + result.out;
  }

  static std::string Secret(const char* password) {
    std::string secret;
    EXPECT_TRUE(valt::netbkp::MakeSecret(password, &secret)) << password;
    return secret;
  }

  // The change, and the daemon it left running is a new one.
  static void Change(const char* old_name, const char* new_name, const std::string& secret,
                     int type) {
    const std::string daemon_before = ReadFile(kPidFile);
    ASSERT_EQ(VALTNetBackupSetServerPasswd(old_name, new_name,
                                           secret.empty() ? nullptr : secret.c_str(), type),
              0);
    const std::string daemon_after = ReadFile(kPidFile);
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
