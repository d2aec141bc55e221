// A real rsync daemon on the device's loopback for the tests of what changes
// the net-backup accounts: the service script's place holds a small script
// that stops and starts "rsync --daemon" with "/etc/rsyncd.conf", and a real
// rsync client logs in with an account's secret.
#ifndef VALT_SDK_NETBKP_RSYNC_DAEMON_FIXTURE_H_
#define VALT_SDK_NETBKP_RSYNC_DAEMON_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "netbkp/netbkp_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace valt::test {

inline constexpr char kRsync[] = "/usr/bin/rsync";
inline constexpr char kRsyncdPidFile[] = "/var/run/rsyncd.pid";
// The module's folder, which holds one file a listing shows.
inline constexpr char kNetBackupDir[] = "/volume1/NetBackup";
inline constexpr char kNetBackupFile[] = "backup.txt";

// stop: ends the daemon of the pid file and waits for it. start: starts a
// daemon on 127.0.0.1 and waits until it answers a module listing. The
// configuration names the pid file "/var/run/rsyncd.pid".
inline std::string RsyncdServiceScript(const std::string& log) {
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

// The daemon's own settings and the module NetBackup, which admits anyone
// until the configuration names accounts: the daemon reads it at every
// connection, and the pid file tells the script which daemon to stop.
inline constexpr char kRsyncdModuleConf[] =
    "pid file = /var/run/rsyncd.pid\n"
    "use chroot = no\n"
    "reverse lookup = no\n"
    "uid = 0\n"
    "gid = 0\n"
    "\n"
    "[NetBackup]\n"
    "path = /volume1/NetBackup\n"
    "read only = yes\n";

// The module's folder with its file, the service script (the daemon logging
// into log) and the configuration conf put in place, and the daemon started
// through the script; fails the test when it cannot.
inline void StartRsyncDaemon(const std::string& conf, const std::string& log) {
  std::filesystem::create_directories(std::filesystem::path(kRsyncdScript).parent_path());
  std::filesystem::create_directories(kNetBackupDir);
  ASSERT_TRUE(WriteWholeFile(std::string(kNetBackupDir) + "/" + kNetBackupFile, "data\n"));
  ASSERT_TRUE(WriteWholeFile(kRsyncdScript, RsyncdServiceScript(log), 0755));
  Place(kRsyncdConf, File(conf));
  ASSERT_EQ(RunProcess({kRsyncdScript, "start"}, {.out = Output::kNull}).ExitCode(), 0);
}

// Stops the daemon through the script; its log is shown when the test
// failed.
inline void StopRsyncDaemon(const std::string& log) {
  RunProcess({kRsyncdScript, "stop"}, {.out = Output::kNull});
  if (testing::Test::HasFailure()) std::cerr << "daemon log:\n" << ReadFile(log);
}

// What the daemon answers a listing of the module NetBackup: "admitted",
// "refused", or the client's whole output. A null user logs in without a
// name or password.
inline std::string RsyncLogin(const char* user, const std::string& password = "") {
  ProcessOptions options{.env = std::vector<std::string>{"PATH=/usr/bin:/bin"},
                         .err = Output::kJoin};
  std::string url = "rsync://127.0.0.1/NetBackup/";
  if (user != nullptr) {
    url = std::string("rsync://") + user + "@127.0.0.1/NetBackup/";
    options.env->push_back("RSYNC_PASSWORD=" + password);
  }
  const ProcessResult result = RunProcess({kRsync, url}, options);
  if (result.ExitCode() == 0 && result.out.find(kNetBackupFile) != std::string::npos) {
    return "admitted";
  }
  if (result.ExitCode() == 5 &&
      result.out.find("@ERROR: auth failed on module NetBackup") != std::string::npos) {
    return "refused";
  }
  return "exit " + std::to_string(result.ExitCode()) + ": " + result.out;
}

}  // namespace valt::test

#endif  // VALT_SDK_NETBKP_RSYNC_DAEMON_FIXTURE_H_
