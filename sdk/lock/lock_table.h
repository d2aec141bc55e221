// The process's table of lock files and the steps every lock unit shares.
#ifndef VALT_SDK_LOCK_LOCK_TABLE_H_
#define VALT_SDK_LOCK_LOCK_TABLE_H_

#include <cstddef>
#include <span>

#include "base/fd.h"

namespace valt::lock {

// The lock directory, without the trailing slash so that a link in its place
// is seen as a link.
inline constexpr char kLockDir[] = "/tmp/lock";

// One lock file. Free: fd -1, count 0. Held: fd open, count 1 or more, mode
// the flock operation it was locked with.
struct LockEntry {
  int fd;
  const char* path;
  int bit;
  int count;  // unreleased lock calls of this process that cover the file
  int mode;

  // The file's name inside the lock directory.
  const char* name() const { return path + sizeof kLockDir; }
};

inline constexpr std::size_t kLockFileCount = 18;

// Every lock file of the process, in locking order.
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

// The outcome of giving up a held entry's lock.
struct Release {
  bool unlocked;
  bool closed;
};

// Unlocks and closes a held entry and frees it, whatever fails on the way.
Release ReleaseEntry(LockEntry& entry);

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_TABLE_H_
