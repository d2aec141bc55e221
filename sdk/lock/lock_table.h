// The process's table of lock files and the steps every lock unit shares.
#ifndef VALT_SDK_LOCK_LOCK_TABLE_H_
#define VALT_SDK_LOCK_LOCK_TABLE_H_

#include <valt/lock.h>

#include <array>
#include <cstddef>
#include <span>

#include "base/fd.h"
#include "base/held_lock_files.h"

namespace valt::lock {

// The lock directory (VALT_LOCK_DIR) without the trailing slash, so that a
// link in its place is seen as a link.
inline constexpr std::array<char, sizeof VALT_LOCK_DIR - 1> kLockDir = [] {
  std::array<char, sizeof VALT_LOCK_DIR - 1> dir{};
  for (std::size_t i = 0; i + 1 < dir.size(); ++i) dir[i] = VALT_LOCK_DIR[i];
  return dir;
}();
static_assert(VALT_LOCK_DIR[sizeof VALT_LOCK_DIR - 2] == '/');

// One lock file: its path, its bit, and the process's hold of it (the count
// is of the unreleased lock calls of this process that cover the file).
struct LockEntry {
  const char* path;
  int bit;
  HeldLockFile* held;

  // The file's name inside the lock directory.
  const char* name() const { return path + sizeof VALT_LOCK_DIR - 1; }
};

inline constexpr std::size_t kLockFileCount = 18;

// Every lock file of the process, in locking order, each bound to its entry
// among the process's held lock files.
std::span<LockEntry, kLockFileCount> VALTLockTable();

// Opens "/tmp/lock", never through a link: the lock files are reached
// through this descriptor only, so a link planted in the directory's place
// after the check cannot redirect them.
UniqueFd OpenLockDir();

// The lock directory check (VLIBFileLockCheckDir), handing out the
// directory it checked; an invalid descriptor when the check failed, its code
// recorded.
UniqueFd CheckLockDir();

// Opens a lock file without following a link and without truncating it,
// close-on-exec so that started programs never keep the lock. flags adds the
// access mode and O_CREAT. Anything but a regular file is refused (-1).
UniqueFd OpenLockFile(int dir_fd, const LockEntry& entry, int flags);

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_TABLE_H_
