#include "lock/lock_dir_put.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/move_aside.h"
#include "internal/syslog.h"

namespace valt::lock {
namespace {

UniqueFd OpenFolder(const char* path) {
  return UniqueFd(
      RetryOnEintr([&] { return ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

// The way for a file system without renameat2's flags: what stands at path
// is moved aside by its name and root's folder made there. A user who plants
// again at once may win the name back; the caller looks again.
PutFolder MakeInPlace(const char* path, const char* unit) {
  struct stat st;
  if (::lstat(path, &st) == 0) {
    const char* why = DistrustedBecause(st);
    if (why == nullptr) return {LockDir(), true};
    const MovedAside moved = MoveAside(path);
    if (moved.error != 0) {
      SysLog(LOG_ERR, "%s:%d lock folder [%s] could not be moved aside (%s). errno=%d", unit,
             __LINE__, path, why, moved.error);
      return {};
    }
    SysLog(LOG_WARNING, "%s:%d lock folder [%s] moved aside: %s", unit, __LINE__, path, why);
  }
  if (::mkdir(path, 0700) != 0) {
    if (errno == EEXIST) return {LockDir(), true};
    SysLog(LOG_ERR, "%s:%d mkdir [%s] failed. errno=%d/%m", unit, __LINE__, path, errno);
    return {};
  }
  UniqueFd dir = OpenFolder(path);
  if (!dir || ::fchmod(dir.get(), 0755) != 0) {
    SysLog(LOG_ERR, "%s:%d chmod [%s] failed. errno=%d/%m", unit, __LINE__, path, errno);
    return {};
  }
  return {LockDir{std::move(dir), 0, std::nullopt}, false};
}

// Moves aside what an exchange took out of path, now at fresh, where dir
// stood; dir now stands at path.
PutFolder MoveOut(const std::string& fresh, const char* path, UniqueFd dir, const char* unit) {
  struct stat out;
  const char* why =
      ::lstat(fresh.c_str(), &out) == 0 ? DistrustedBecause(out) : "removed meanwhile";
  if (why == nullptr) {
    // Another root process's folder, put there since the look: it goes
    // back, as its callers may lock in it already.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path, RENAME_EXCHANGE) != 0) {
      return {LockDir{std::move(dir), 0, std::nullopt}, false};
    }
    ::rmdir(fresh.c_str());
    return {LockDir(), true};
  }
  SysLog(LOG_WARNING, "%s:%d lock folder [%s] moved aside: %s", unit, __LINE__, path, why);
  const MovedAside moved = MoveAside(fresh);
  if (moved.error != 0) {
    SysLog(LOG_ERR, "%s:%d what stood at [%s] could not be removed from [%s]. errno=%d", unit,
           __LINE__, path, fresh.c_str(), moved.error);
  }
  return {LockDir{std::move(dir), 0, std::nullopt}, false};
}

}  // namespace

const char* DistrustedBecause(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a link";
  if (!S_ISDIR(st.st_mode)) return "no directory";
  if (st.st_uid != 0) return "another user's folder";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "its group or others may write to it";
  return nullptr;
}

PutFolder PutRootsFolder(const char* path, bool replace, const char* unit) {
  // Made private first and opened to all only once it is surely ours; it
  // appears at path whole, already 0755.
  std::string fresh = std::string(path) + ".XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) {
    SysLog(LOG_ERR, "%s:%d mkdir [%s] failed. errno=%d/%m", unit, __LINE__, fresh.c_str(), errno);
    return {};
  }
  UniqueFd dir = OpenFolder(fresh.c_str());
  if (!dir || ::fchmod(dir.get(), 0755) != 0) {
    SysLog(LOG_ERR, "%s:%d chmod [%s] failed. errno=%d/%m", unit, __LINE__, fresh.c_str(), errno);
    ::rmdir(fresh.c_str());
    return {};
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
    return {LockDir{std::move(dir), 0, std::nullopt}, false};
  }
  int error = errno;
  // A folder that appeared where there was none is most likely another root
  // process's first one, and one that is now to be trusted may be in use:
  // both are looked at again. Only what is still not to be trusted is
  // exchanged.
  struct stat there;
  if (error == EEXIST && replace && ::lstat(path, &there) == 0 &&
      DistrustedBecause(there) != nullptr) {
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
      return MoveOut(fresh, path, std::move(dir), unit);
    }
    error = errno;
  }
  ::rmdir(fresh.c_str());
  if (error == EEXIST || error == ENOENT) return {LockDir(), true};
  if (error == EINVAL || error == ENOSYS) return MakeInPlace(path, unit);
  errno = error;
  SysLog(LOG_ERR, "%s:%d rename [%s] to [%s] failed. errno=%d/%m", unit, __LINE__, fresh.c_str(),
         path, errno);
  return {};
}

}  // namespace valt::lock
