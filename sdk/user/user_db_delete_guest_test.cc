// The kept uids follow the device's guest support: uid 1025 is the guest's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/user.h>

#include <string>

#include "tests/support/device_files.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"
#include "user/user_test_util.h"

namespace {

constexpr char kDefaults[] = "/etc.defaults/valtinfo.conf";

// The delete of a user of uid in a fresh process (the setting is read once
// per process): 0 deleted, 1 refused as not deletable, 2 anything else.
int DeleteInNewProcess(const std::string& prefix, int uid) {
  const pid_t pid = fork();
  if (pid == 0) {
    bool created = false;
    valt::user::UniqueUserDb db = valt::user::OpenUserDbFiles(prefix.c_str(), true, &created);
    if (!db) _exit(2);
    const std::string line = "guest:x:" + std::to_string(uid) + ":100:::";
    if (VALTBDbSet(db->pPWDName, "GUEST", 6, line.c_str(), static_cast<int>(line.size()) + 1) != 0)
      _exit(2);
    if (VALTUserDBDelete(db.get(), "GUEST") == 0) _exit(0);
    _exit(VLIBErrorGet() == ERR_USER_NOT_DELETABLE ? 1 : 2);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(VALTUserDBDelete, TheGuestUidIsKeptOnlyWithGuestSupport) {
  valt::test::TempDir dir;
  const struct {
    const char* defaults;
    int uid;
    int result;
  } kCases[] = {
      {"guestsupport=\"yes\"\n", 1025, 1},
      {"guestsupport=\"yes\"\n", 1026, 0},
      {"guestsupport=\"no\"\n", 1025, 0},
      {"guestsupport=\"no\"\n", 1024, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.defaults) + std::to_string(c.uid));
    valt::test::WriteDeviceFile(kDefaults, c.defaults);
    EXPECT_EQ(DeleteInNewProcess(dir.Path("db"), c.uid), c.result);
  }
}

}  // namespace
