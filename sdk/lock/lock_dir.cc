#include "lock/lock_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <valt/lock.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include "internal/syslog.h"
#include "lock/lock_dir_put.h"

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

// Rounds of looking and putting root's folder in place: another root process
// putting its own at the same time takes one more.
constexpr int kMaxRounds = 4;

UniqueFd OpenDir() {
  return UniqueFd(RetryOnEintr(
      [] { return ::open(kLockDirPath.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

LockDir Refuse(const char* unit, int line, const char* why) {
  SysLog(LOG_ERR, "%s:%d lock folder [%s] not used: %s", unit, line, kLockDirPath.data(), why);
  return LockDir();
}

LockDir OpenFailed(const char* unit, int line) {
  SysLog(LOG_ERR, "%s:%d open [%s] failed. errno=%d/%m", unit, line, kLockDirPath.data(), errno);
  return LockDir();
}

}  // namespace

LockDir OpenLockDir(const char* unit) {
  // Who calls matters only when the folder is not as it should be.
  const auto root = [] { return ::geteuid() == 0; };
  for (int round = 0; round < kMaxRounds; ++round) {
    // The clock is read before the folder's times.
    timespec now{};
    const bool clock = ::clock_gettime(CLOCK_REALTIME, &now) == 0;
    UniqueFd dir = OpenDir();
    const char* why = nullptr;  // why what stands there is not used; nullptr: nothing stands there
    struct stat st;
    if (dir) {
      if (::fstat(dir.get(), &st) != 0) return Refuse(unit, __LINE__, "no status");
      why = DistrustedBecause(st);
      if (why == nullptr) {
        std::optional<StatIdentity> settled;
        if (clock && TimesSettled(st, now)) settled = StatIdentity::Of(st);
        return LockDir{std::move(dir), st.st_uid, settled};
      }
      // A user's process locks in root's folder only: its own would be moved
      // aside by root's next call, with the locks taken in it.
      if (!root() && st.st_uid == ::geteuid()) why = "the caller's own folder, not root's";
    } else if (errno != ENOENT) {
      const int open_errno = errno;
      // A link is refused rather than followed, even to a directory.
      if (::lstat(kLockDirPath.data(), &st) != 0 || (why = DistrustedBecause(st)) == nullptr) {
        errno = open_errno;
        return OpenFailed(unit, __LINE__);
      }
    }
    if (!root()) {
      if (why != nullptr) return Refuse(unit, __LINE__, why);
      SysLog(LOG_ERR, "%s:%d lock folder [%s] missing: only root makes it", unit, __LINE__,
             kLockDirPath.data());
      return LockDir();
    }
    PutFolder put = PutRootsFolder(kLockDirPath.data(), why != nullptr, unit);
    if (!put.again) return std::move(put.dir);
  }
  SysLog(LOG_ERR, "%s:%d lock folder [%s] kept changing: not used", unit, __LINE__,
         kLockDirPath.data());
  return LockDir();
}

RegularFile OpenLockDirFile(const LockDir& dir, const char* path, int flags, mode_t create_mode) {
  const TrustRules rules = {.follow_link = false, .single_name = true, .owner = dir.owner};
  // The folder's files are only ever flocked, never read or written, so the
  // open's non-blocking mode may stay.
  return OpenTrusted(path, flags | O_NONBLOCK, rules, create_mode);
}

}  // namespace valt::lock
