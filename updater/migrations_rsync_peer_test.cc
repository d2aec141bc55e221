// The rsync files the one-time migrations rewrite, handed to a real rsync
// daemon inside the device: the migrated configuration starts it, and the
// accounts of the migrated secrets log in with their new client secrets.
#include <gtest/gtest.h>

#include <string>

#include "netbkp/rsync_daemon_fixture.h"
#include "one_time_migrations.h"
#include "tests/support/device_log.h"

namespace {

using valt::test::File;
using valt::test::Place;
using valt::test::RsyncLogin;
using valt::test::StartRsyncDaemon;
using valt::test::StopRsyncDaemon;

constexpr char kLog[] = "/var/log/rsyncd-migrated.log";

// A configuration as older firmware left it: the lock file line, and no
// "use chroot = no", which the migration adds after it.
constexpr char kOldConf[] =
    "pid file = /var/run/rsyncd.pid\n"
    "lock file = /var/run/rsyncd.lock\n"
    "reverse lookup = no\n"
    "uid = 0\n"
    "gid = 0\n"
    "\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "read only = yes\n"
    "auth users = root,rsync\n"
    "secrets file = /etc/rsyncd.secrets\n";

const std::string kHash = "wpq1EeLqLVFlA";

TEST(MigratedRsyncFiles, TheRealDaemonAdmitsTheMigratedSecretsOnly) {
  VALT_REQUIRE_DEVICE();
  // One account already in the new form, one still holding its text in clear.
  Place(valt::test::kRsyncdSecrets,
        File("root:" + kHash + "|YWJj\n" + "rsync:" + kHash + "|plainsecret\n", 0644, 1000, 1000));
  Place(valt::test::kRsyncdConf, File(kOldConf));

  UpdateRsyncdConf();
  CheckAndUpdateRsyncdSecrets();
  ASSERT_NE(valt::test::StateOf(valt::test::kRsyncdConf).content.find("use chroot = no\n"),
            std::string::npos);

  StartRsyncDaemon(valt::test::StateOf(valt::test::kRsyncdConf).content, kLog);
  EXPECT_EQ(RsyncLogin("root", kHash + "|YWJj"), "admitted");
  EXPECT_EQ(RsyncLogin("rsync", kHash + "|cGxhaW5zZWNyZXQA"), "admitted");
  EXPECT_EQ(RsyncLogin("rsync", kHash + "|plainsecret"), "refused");
  EXPECT_EQ(RsyncLogin(nullptr), "refused");
  StopRsyncDaemon(kLog);
}

}  // namespace
