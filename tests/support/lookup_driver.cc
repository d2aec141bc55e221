// Runs one kind of look-up a given number of times inside the simulated
// device, after a scene set up the same way at every run: its system calls,
// counted over two run lengths, give what one look-up costs.
//
//   lookup_driver user|group|share|log COUNT
//
// Exit status 0, 1 when the scene or a look-up failed (said on stderr), 2
// for bad arguments.
#include <pwd.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/log.h>
#include <valt/share.h>
#include <valt/user.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/many_accounts.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kUsers = 100;

std::string UserName(int i) { return "user" + std::to_string(1000 + i); }

// The account files of kUsers users in the group "users", one share, and
// the caches built from them, left long enough for their times to settle.
bool SetUpAccounts() {
  const time_t when = time(nullptr) - 60;
  const std::string group = "root:x:0:\nusers:x:100:" + UserName(0) + "," + UserName(1) + "\n";
  const std::string desc = "users:the users\n";
  std::string error = valt::test::WriteAccountTexts(valt::test::LocalUsers(kUsers, UserName), when);
  if (error.empty()) {
    error = valt::test::WriteDatedFiles(
        {{valt::test::kGroup, group}, {valt::test::kGroupDesc, desc}}, when);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "lookup_driver: %s\n", error.c_str());
    return false;
  }
  const std::string smb_conf =
      "[global]\n\tsecurity = user\n[public]\n\tpath = /volume1/public\n\tguest ok = yes\n";
  if (!WriteWholeFile(valt::test::kSmbConf, smb_conf) || VALTUserDBRebuild() != 0 ||
      VALTGroupDBRebuild() != 0) {
    std::fprintf(stderr, "lookup_driver: the caches cannot be built\n");
    return false;
  }
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares == nullptr) {
    std::fprintf(stderr, "lookup_driver: the share cache cannot be built\n");
    return false;
  }
  VALTShareDBClose(shares);
  // As on a device that has run a while: the lock folder with its files.
  if (VLIBFileLockCheckDir() != 0) {
    std::fprintf(stderr, "lookup_driver: the lock folder cannot be made\n");
    return false;
  }
  // The log's configuration, which the first record writes when it is
  // missing.
  if (VALTLogSetLogConf() != 0) {
    std::fprintf(stderr, "lookup_driver: the log configuration cannot be written\n");
    return false;
  }
  valt::test::LetCacheTimesSettle();
  // The log's configuration is remembered once its times are older than
  // their granularity in whole seconds: a second more.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return true;
}

bool GetUser() {
  VALTUSER* user = nullptr;
  const bool found = VALTUserGet(UserName(0).c_str(), &user) == 0;
  VALTUserFree(user);
  return found;
}

bool GetGroup() {
  PVALTGROUP group = nullptr;
  const bool found = VALTGroupGet("users", &group) == 0;
  VALTGroupFree(group);
  return found;
}

bool GetShare() {
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares == nullptr) return false;
  static constexpr char kKey[] = "PUBLIC";
  const bool found = VALTShareDBCheckExists(shares, kKey, sizeof kKey - 1, nullptr, 0) == 1;
  VALTShareDBClose(shares);
  return found;
}

bool SetLogRecord() { return VALTLogSet1(VALT_LOG_SYS, 1, 0x11800E02, "ftp", "ftp1", "", "") == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lookup_driver user|group|share|log COUNT\n");
    return 2;
  }
  const std::string_view kind = argv[1];
  const int count = std::atoi(argv[2]);
  std::function<bool()> lookup;
  if (kind == "user") lookup = GetUser;
  if (kind == "group") lookup = GetGroup;
  if (kind == "share") lookup = GetShare;
  if (kind == "log") lookup = SetLogRecord;
  if (!lookup || count < 0) {
    std::fprintf(stderr, "lookup_driver: bad arguments\n");
    return 2;
  }
  setenv("USERNAME", "admin", 1);
  if (!SetUpAccounts()) return 1;
  // One look-up before the counted ones, so that what a process does once
  // (its first open of a file, the log's configuration) is in both runs.
  if (!lookup()) {
    std::fprintf(stderr, "lookup_driver: the first %s look-up failed\n", argv[1]);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    if (!lookup()) {
      std::fprintf(stderr, "lookup_driver: %s look-up %d failed\n", argv[1], i);
      return 1;
    }
  }
  return 0;
}
