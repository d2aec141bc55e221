// The device's account, group and Samba files at their fixed paths, and the
// caches the SDK builds from them in "/tmp": what device tests and
// benchmarks set their scenes with. Only inside "devsim run".
#ifndef VALT_TESTS_SUPPORT_ACCOUNT_SCENE_H_
#define VALT_TESTS_SUPPORT_ACCOUNT_SCENE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/account_paths.h"
#include "tests/support/device_files.h"
#include "tests/support/fake_program.h"

namespace valt::test {

inline constexpr char kDefaults[] = "/etc.defaults/valtinfo.conf";

// The mail file of a device whose users have no address.
inline constexpr char kNoMail[] = "# record user email\n";

// The past second a scene's files are dated: a cache built later from them
// is current, and a change dated after it is seen.
inline constexpr time_t kSceneTime = 1600000000;

// Sets a file's access and modification times; false when it cannot.
inline bool DateFile(const char* path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

// Sets a file's modification time; fails the test when it cannot.
inline void SetMtime(const char* path, time_t when) { ASSERT_TRUE(DateFile(path, when)) << path; }

inline time_t Mtime(const char* path) {
  struct stat st = {};
  EXPECT_EQ(stat(path, &st), 0) << path;
  return st.st_mtime;
}

// Makes the folders of the Samba password file and of the factory defaults,
// which a fresh device lacks.
inline void MakeAccountFolders() {
  std::error_code ec;
  std::filesystem::create_directories("/usr/valt/etc/private", ec);
  std::filesystem::create_directories("/etc.defaults", ec);
}

// Removes every cache of the device, the user, group and share caches and
// any temporary one a rebuild left, so that the next open builds each afresh.
inline void RemoveAccountCaches() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    if (entry.path().filename().string().starts_with(".db.")) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

// A line of the Samba password file.
inline std::string SmbPasswdLine(std::string_view name, int uid, std::string_view lm_hash,
                                 std::string_view nt_hash, std::string_view stamp = "LCT-1") {
  return std::string(name) + ":" + std::to_string(uid) + ":" + std::string(lm_hash) + ":" +
         std::string(nt_hash) + ":[U          ]:" + std::string(stamp) + ":\n";
}

// The account, group and Samba files of a scene, each given its whole text.
struct AccountScene {
  std::string passwd;
  std::string shadow;
  std::string mail = kNoMail;
  std::string smb;
  std::string group;
  std::string group_desc;
  std::optional<std::string> smb_conf;  // none: the device has no smb.conf
  std::string defaults;
};

// Every cache removed, the scene's files written, and the ones the caches
// are built from dated kSceneTime; fails the test when a file cannot be
// written.
inline void WriteAccountScene(const AccountScene& scene) {
  MakeAccountFolders();
  RemoveAccountCaches();
  const struct {
    const char* path;
    const std::string* text;
  } files[] = {{kPasswd, &scene.passwd},
               {kShadow, &scene.shadow},
               {kMail, &scene.mail},
               {kSmb, &scene.smb},
               {kGroup, &scene.group},
               {kGroupDesc, &scene.group_desc},
               {kSmbConf, scene.smb_conf ? &*scene.smb_conf : nullptr}};
  for (const auto& file : files) {
    if (file.text == nullptr) {
      std::remove(file.path);
      continue;
    }
    WriteDeviceFile(file.path, *file.text);
    SetMtime(file.path, kSceneTime);
  }
  WriteDeviceFile(kDefaults, scene.defaults);
}

// smb.conf of a device that keeps its own accounts, of one joined to the
// domain VALTGROUP, and of one in that domain's ADS realm.
inline constexpr char kSecurityUserConf[] =
    "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n";
inline constexpr char kDomainConf[] = "[global]\n\tworkgroup = VALTGROUP\n\tsecurity = domain\n";
inline constexpr char kAdsConf[] =
    "[global]\n\tworkgroup = VALTGROUP\n\trealm = VALT.EXAMPLE.COM\n\tsecurity = ads\n";

// Stand-ins for the programs a cache build asks the domain through: net
// (which finds the device joined), wbinfo (which lists the domain's accounts
// as given) and the event logger.
struct DomainStandIns {
  explicit DomainStandIns(const std::string& listing)
      : wbinfo("/usr/valt/bin/wbinfo", {.out = listing}) {}

  FakeProgram net{"/usr/valt/bin/net"};
  FakeProgram wbinfo;
  FakeProgram logger{"/usr/valt/bin/valtlogset1"};
};

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_ACCOUNT_SCENE_H_
