#include "lock/lock_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/lock.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "internal/syslog.h"

namespace valt::lock {
namespace {

// The folder's path without the trailing slash, so that a link in its place
// is seen as a link.
constexpr std::array<char, sizeof VALT_LOCK_DIR - 1> kLockDirPath = [] {
  std::array<char, sizeof VALT_LOCK_DIR - 1> dir{};
  for (std::size_t i = 0; i + 1 < dir.size(); ++i) dir[i] = VALT_LOCK_DIR[i];
  return dir;
}();
static_assert(VALT_LOCK_DIR[sizeof VALT_LOCK_DIR - 2] == '/');

UniqueFd OpenDir() {
  return UniqueFd(RetryOnEintr(
      [] { return ::open(kLockDirPath.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

// Whether the caller may trust a folder of this owner: root's always, its
// own when it is not root itself.
bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

LockDir Refuse(const char* unit, int line, const char* why) {
  SysLog(LOG_ERR, "%s:%d lock folder [%s] not used: %s", unit, line, kLockDirPath.data(), why);
  return LockDir();
}

}  // namespace

LockDir OpenLockDir(const char* unit) {
  UniqueFd dir = OpenDir();
  if (!dir && errno == ENOENT) {
    // Made private first and opened to all only once it is surely ours. A
    // concurrent first lock call of another process may win the race; its
    // folder is checked below like any other.
    const bool made = ::mkdir(kLockDirPath.data(), 0700) == 0;
    if (!made && errno != EEXIST) {
      SysLog(LOG_ERR, "%s:%d mkdir [%s] failed. errno=%d/%m", unit, __LINE__, kLockDirPath.data(),
             errno);
      return LockDir();
    }
    dir = OpenDir();
    if (dir && made && ::fchmod(dir.get(), 0755) != 0) {
      SysLog(LOG_ERR, "%s:%d chmod [%s] failed. errno=%d/%m", unit, __LINE__, kLockDirPath.data(),
             errno);
      return LockDir();
    }
  }
  if (!dir) {
    const int open_errno = errno;
    // A link is refused rather than followed, even to a directory.
    struct stat st;
    if (::lstat(kLockDirPath.data(), &st) == 0) {
      return Refuse(unit, __LINE__, S_ISLNK(st.st_mode) ? "a link" : "no directory");
    }
    errno = open_errno;
    SysLog(LOG_ERR, "%s:%d open [%s] failed. errno=%d/%m", unit, __LINE__, kLockDirPath.data(),
           errno);
    return LockDir();
  }
  struct stat st;
  if (::fstat(dir.get(), &st) != 0) return Refuse(unit, __LINE__, "no status");
  if (!TrustedOwner(st.st_uid)) return Refuse(unit, __LINE__, "another user's folder");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Refuse(unit, __LINE__, "its group or others may write to it");
  }
  return LockDir{std::move(dir), st.st_uid};
}

RegularFile OpenLockDirFile(const LockDir& dir, const char* path, int flags, mode_t create_mode) {
  const TrustRules rules = {.follow_link = false, .single_name = true, .owner = dir.owner};
  return OpenTrusted(path, flags, rules, create_mode);
}

}  // namespace valt::lock
