// The calls the cache tests make inside the device on the user scene
// (user/user_api_scene.h), each through its public call and with the caches
// as they find them: 0 when it found, or did, what the scene says, else -1;
// and what they judge the device by.
#ifndef VALT_SDK_USER_BATCH_CACHE_TEST_CALLS_H_
#define VALT_SDK_USER_BATCH_CACHE_TEST_CALLS_H_

#include <fcntl.h>
#include <unistd.h>
#include <valt/group.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstdio>
#include <string>

#include "group/group_store.h"
#include "tests/support/account_paths.h"
#include "tests/support/temp_dir.h"
#include "user/user_store.h"

namespace valt::test {

// Bob, by name, or by uid 1026.
inline int GetBob() {
  VALTUSER* user = nullptr;
  const int result = VALTUserGet("bob", &user);
  const bool right = result == 0 && std::string(user->szName) == "Bob" && user->uid == 1026;
  VALTUserFree(user);
  return right ? 0 : -1;
}

inline int GetBobByUid() {
  VALTUSER* user = nullptr;
  const int result = VALTUserGetByUid(1026, &user);
  const bool right = result == 0 && std::string(user->szName) == "Bob";
  VALTUserFree(user);
  return right ? 0 : -1;
}

// The group "users".
inline int GetUsersGroup() {
  VALTGROUP* group = nullptr;
  const int result = VALTGroupGet("users", &group);
  VALTGroupFree(group);
  return result;
}

// The share cache, opened and holding the share "public".
inline int OpenShares() {
  PVALTSHAREDB shares = VALTShareDBOpenDefault();
  if (shares == nullptr) return -1;
  const int found = VALTShareDBCheckExists(shares, "PUBLIC", 6, nullptr, 0);
  VALTShareDBClose(shares);
  return found == 1 ? 0 : -1;
}

// Adds a user of the name with the next free uid.
inline int AddUser(const char* name) {
  VALTUSER* user = nullptr;
  if (VALTUserAlloc(&user, name, "pw", -1, -1, "", nullptr, nullptr, 0, "") != 0) return -1;
  const user::UniqueUser owned(user);
  return VALTUserSet(nullptr, user);
}

// Adds a group of the name with the next free gid and no members.
inline int AddGroup(const char* name) {
  std::string text(name);
  char* members[] = {nullptr};
  VALTGROUP group{};
  group.szName = text.data();
  group.gid = -1;
  group.ppszMember = members;
  return VALTGroupSet(nullptr, &group);
}

// Renames the group "Staff" to "crew".
inline int RenameStaff() {
  VALTGROUP* staff = nullptr;
  if (VALTGroupGet("Staff", &staff) != 0) return -1;
  const group::UniqueGroup owned(staff);
  char name[] = "crew";
  staff->szName = name;
  return VALTGroupSet("Staff", staff);
}

// Whether the account files and the caches agree on the user: "" when they
// do, else what differs.
inline std::string Disagreement(const char* name) {
  const bool in_files =
      ReadFile(kPasswd).find(std::string("\n").append(name).append(":x:")) != std::string::npos;
  VALTUSER* user = nullptr;
  const bool in_cache = VALTUserGet(name, &user) == 0;
  VALTUserFree(user);
  if (in_files == in_cache) return "";
  return std::string(name) + (in_files ? " only in the files; " : " only in the cache; ");
}

// Fills the file system of "/tmp" but for about room bytes.
inline void FillTmpBut(size_t room) {
  const int fd = open("/tmp/filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string chunk(4096, 'f');
  off_t size = 0;
  while (fd >= 0 && write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
    size += static_cast<off_t>(chunk.size());
  }
  if (fd >= 0 && ftruncate(fd, size > static_cast<off_t>(room) ? size - room : 0) != 0) {
    std::perror("ftruncate");
  }
  if (fd >= 0) close(fd);
}

}  // namespace valt::test

#endif  // VALT_SDK_USER_BATCH_CACHE_TEST_CALLS_H_
