// The guest account (uid 1025) is listed only while the device has guest
// support, which a process reads once: each case runs in a fresh process,
// and this program never asks itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/list.h>
#include <valt/user.h>

#include <string>
#include <vector>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "user/user_api_scene.h"

namespace {

using valt::test::WriteDeviceFile;

// The local users a fresh process lists, joined by ','; "(failed)" when the
// enumeration fails.
std::string LocalUsersOfNewProcess() {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    VLIBSZLIST* list = PslVLIBSzListAlloc(512);
    std::string names = "(failed)";
    if (list != nullptr && VALTUserEnum(&list, VALT_USER_ENUM_LOCAL) >= 0) {
      names.clear();
      for (int i = 0; i < list->nItem; ++i)
        names += std::string(i > 0 ? "," : "") + list->pszItem[i];
    }
    VLIBSzListFree(list);
    (void)!write(out[1], names.data(), names.size());
    _exit(0);
  }
  close(out[1]);
  std::string names;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    names.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return names;
}

TEST(UserEnumGuest, TheGuestIsListedOnlyWithGuestSupport) {
  VALT_REQUIRE_DEVICE();
  valt::test::WriteUserScene();
  WriteDeviceFile(valt::test::kPasswd,
                  "root:x:0:0:::\nAdmin:x:1024:100:::\n"
                  "guest:x:1025:100:::\nBob:x:1026:100:::\n");
  const struct {
    const char* defaults;
    const char* names;
  } cases[] = {
      {"guestsupport=\"yes\"\n", "Admin,Bob,guest"},
      {"guestsupport=\"no\"\n", "Admin,Bob"},
      {"maxaccounts=\"10\"\n", "Admin,Bob,guest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaults);
    WriteDeviceFile(valt::test::kDefaults, c.defaults);
    EXPECT_EQ(LocalUsersOfNewProcess(), c.names);
  }
}

}  // namespace
