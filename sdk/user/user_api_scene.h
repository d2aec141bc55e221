// The scene of the user call tests inside the device: the account files, the
// group files and the Samba configuration at their fixed paths, every cache
// removed so that the first call builds it from them.
#ifndef VALT_SDK_USER_USER_API_SCENE_H_
#define VALT_SDK_USER_USER_API_SCENE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "user/user_test_util.h"

namespace valt::test {

inline constexpr char kGroup[] = "/etc/group";
inline constexpr char kGroupDesc[] = "/etc/group_desc";
inline constexpr char kSmbConf[] = "/usr/valt/etc/smb.conf";
inline constexpr char kDefaults[] = "/etc.defaults/valtinfo.conf";

inline const std::string kHashA(32, 'A');
inline const std::string kHashB(32, 'B');

// Sets a file's modification time.
inline void SetMtime(const char* path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path, times, 0), 0) << path;
}

// The files of one second, every cache gone.
inline void WriteUserScene() {
  std::filesystem::create_directories("/usr/valt/etc/private");
  std::filesystem::create_directories("/etc.defaults");
  for (const char* prefix :
       {"/tmp/.db.user", "/tmp/.db.user.tmp", "/tmp/.db.group", "/tmp/.db.group.tmp"}) {
    for (const char* suffix : {".name", ".mail", ".shadow", ".smb", ".uid", ".id", ".desc"}) {
      std::remove((std::string(prefix) + suffix).c_str());
    }
  }
  std::remove("/tmp/.db.valtshare");
  std::remove("/tmp/.db.valtshare.tmp");
  WriteDeviceFile(kPasswd,
                  "root:x:0:0:root:/root:/bin/sh\n"
                  "daemon:x:2:2:daemon:/sbin:/bin/sh\n"
                  "Admin:x:1024:100:Admin:/home/admin:/bin/sh\n"
                  "Bob:x:1026:100::/home/bob:/bin/sh\n"
                  "carol:x:1027:100::/home/carol:/bin/sh\n");
  WriteDeviceFile(kShadow,
                  "root:$1$r$root:14000:0:99999:7:::\n"
                  "daemon:*:14000:0:99999:7:::\n"
                  "Admin:$1$a$admin:15000:0:99999:7:::\n"
                  "Bob:$1$b$bob:15001:1:200:3:4:16000:\n"
                  "carol:$1$c$carol:15002:0:99999:7:::\n");
  WriteDeviceFile(kMail, "# record user email\nBob=\"bob@x.org\"\n");
  WriteDeviceFile(kSmb, "Admin:1024:" + kHashA + ":" + kHashB + ":[U          ]:LCT-00000001:\n" +
                            "Bob:1026:" + kHashB + ":" + kHashA + ":[U          ]:LCT-00000002:\n" +
                            "carol:1027:" + kHashA + ":" + kHashA +
                            ":[U          ]:LCT-00000003:\n");
  WriteDeviceFile(kGroup,
                  "root:x:0:\n"
                  "users:x:100:Admin,Bob,carol\n"
                  "Staff:x:65536:nobody,bob,nobody\n");
  WriteDeviceFile(kGroupDesc, "Staff:the staff\n");
  WriteDeviceFile(kSmbConf,
                  "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n"
                  "[public]\n\tcomment = public\n\tpath = /volume1/public\n\tguest ok = no\n"
                  "\twriteable = yes\n\tbrowseable = yes\n\twrite list = Bob\n");
  WriteDeviceFile(kDefaults, "maxaccounts=\"10\"\n");
  for (const char* path : {kPasswd, kShadow, kMail, kSmb, kGroup, kGroupDesc, kSmbConf}) {
    SetMtime(path, 1600000000);
  }
}

}  // namespace valt::test

#endif  // VALT_SDK_USER_USER_API_SCENE_H_
