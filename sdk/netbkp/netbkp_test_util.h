// What the net-backup device tests share: the rsync files at their device
// paths, placed and read back with their mode and owner, and the secret the
// rsync side keeps for a clear password.
#ifndef VALT_SDK_NETBKP_NETBKP_TEST_UTIL_H_
#define VALT_SDK_NETBKP_NETBKP_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "netbkp/netbkp_secret.h"
#include "tests/support/account_paths.h"
#include "tests/support/temp_dir.h"

namespace valt::test {

inline constexpr char kRsyncdScript[] = "/usr/valt/etc/rc.d/S84rsyncd.sh";

// A file as the daemon sees it; absent when missing.
struct FileState {
  bool present = false;
  std::string content;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const FileState&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileState& file) {
  if (!file.present) return out << "(absent)";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.mode));
  return out << mode << " " << file.uid << ":" << file.gid << " \"" << file.content << "\"";
}

// A present file's state.
inline FileState File(const std::string& content, mode_t mode = 0644, uid_t uid = 0,
                      gid_t gid = 0) {
  return {true, content, mode, uid, gid};
}

inline FileState StateOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, ReadFile(path), st.st_mode & 07777, st.st_uid, st.st_gid};
}

// Gives the path this state: the file removed when absent, else exactly this
// content, mode and owner.
inline void Place(const std::string& path, const FileState& file) {
  std::remove(path.c_str());
  if (!file.present) return;
  ASSERT_TRUE(WriteWholeFile(path, file.content, file.mode)) << path;
  ASSERT_EQ(::chmod(path.c_str(), file.mode), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), file.uid, file.gid), 0) << path;
}

// The secret the rsync side keeps for a clear password.
inline std::string SecretOf(const char* password) {
  std::string secret;
  EXPECT_TRUE(netbkp::MakeSecret(password, &secret)) << password;
  return secret;
}

}  // namespace valt::test

#endif  // VALT_SDK_NETBKP_NETBKP_TEST_UTIL_H_
