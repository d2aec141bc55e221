// The scene of the user call tests inside the device: the account files, the
// group files and the Samba configuration at their fixed paths, every cache
// removed so that the first call builds it from them.
#ifndef VALT_SDK_USER_USER_API_SCENE_H_
#define VALT_SDK_USER_USER_API_SCENE_H_

#include <gtest/gtest.h>
#include <valt/user.h>

#include <cstdio>
#include <string>

#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "user/user_store.h"
#include "user/user_test_util.h"

namespace valt::test {

inline const std::string kHashA(32, 'A');
inline const std::string kHashB(32, 'B');

// The files of one second, every cache gone.
inline void WriteUserScene() {
  WriteAccountScene({.passwd = "root:x:0:0:root:/root:/bin/sh\n"
                               "daemon:x:2:2:daemon:/sbin:/bin/sh\n"
                               "Admin:x:1024:100:Admin:/home/admin:/bin/sh\n"
                               "Bob:x:1026:100::/home/bob:/bin/sh\n"
                               "carol:x:1027:100::/home/carol:/bin/sh\n",
                     .shadow = "root:$1$r$root:14000:0:99999:7:::\n"
                               "daemon:*:14000:0:99999:7:::\n"
                               "Admin:$1$a$admin:15000:0:99999:7:::\n"
                               "Bob:$1$b$bob:15001:1:200:3:4:16000:\n"
                               "carol:$1$c$carol:15002:0:99999:7:::\n",
                     .mail = "# record user email\nBob=\"bob@x.org\"\n",
                     .smb = SmbPasswdLine("Admin", 1024, kHashA, kHashB, "LCT-00000001") +
                            SmbPasswdLine("Bob", 1026, kHashB, kHashA, "LCT-00000002") +
                            SmbPasswdLine("carol", 1027, kHashA, kHashA, "LCT-00000003"),
                     .group = "root:x:0:\n"
                              "users:x:100:Admin,Bob,carol\n"
                              "Staff:x:65536:nobody,bob,nobody\n",
                     .group_desc = "Staff:the staff\n",
                     .smb_conf =
                         "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"
                         "[public]\n\tcomment = public\n\tpath = /volume1/public\n\tguest ok = no\n"
                         "\twriteable = yes\n\tbrowseable = yes\n\twrite list = Bob\n",
                     .defaults = "maxaccounts=\"10\"\n"});
}

// Adds count users "user000" on, of uids from first_uid on, to the scene's
// account files (dated as the scene): enough of them make the caches span
// several pages.
inline void AddSceneUsers(int count, int first_uid) {
  std::string passwd = ReadFile(kPasswd);
  std::string shadow = ReadFile(kShadow);
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%03d", i);
    passwd += std::string(name) + ":x:" + std::to_string(first_uid + i) + ":100::/home/" + name +
              ":/bin/sh\n";
    shadow += std::string(name) + ":$1$s$" + name + ":15000:0:99999:7:::\n";
  }
  WriteDeviceFile(kPasswd, passwd);
  WriteDeviceFile(kShadow, shadow);
  SetMtime(kPasswd, kSceneTime);
  SetMtime(kShadow, kSceneTime);
}

// A test inside the device on the scene above.
class UserSceneTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    WriteUserScene();
  }
};

// The user of a name, looked up with VALTUserGet (a failure is a test failure).
inline user::UniqueUser GetUser(const char* name) {
  VALTUSER* user = nullptr;
  EXPECT_EQ(VALTUserGet(name, &user), 0) << name;
  return user::UniqueUser(user);
}

}  // namespace valt::test

#endif  // VALT_SDK_USER_USER_API_SCENE_H_
