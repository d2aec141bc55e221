// The process's table of lock files and the steps every lock unit shares.
#ifndef VALT_SDK_LOCK_LOCK_TABLE_H_
#define VALT_SDK_LOCK_LOCK_TABLE_H_

#include <valt/lock.h>

#include <array>
#include <cstddef>
#include <span>

#include "base/fd.h"
#include "base/held_lock_files.h"
#include "lock/lock_dir.h"

namespace valt::lock {

// One lock file: its path, its bit, the process's hold of it (the count is
// of the unreleased lock calls of this process that cover the file), and the
// path of its gate (lock/lock_gates.h).
struct LockEntry {
  const char* path;
  int bit;
  HeldLockFile* held;
  const char* gate;

  // The file's name inside the lock directory.
  const char* name() const { return path + sizeof VALT_LOCK_DIR - 1; }
};

inline constexpr std::size_t kLockFileCount = 18;

// Every lock file of the process, in locking order, each bound to its entry
// among the process's held lock files.
std::span<LockEntry, kLockFileCount> VALTLockTable();

// The lock directory check (VLIBFileLockCheckDir), handing out the
// directory it checked; an invalid LockDir when the check failed, its code
// recorded.
LockDir CheckLockDir();

// Opens a lock file of the checked directory by its trusted open, without
// truncating it, close-on-exec so that started programs never keep the lock.
// flags adds the access mode and O_CREAT. Anything but a regular file of the
// directory's owner with one name is refused (-1).
UniqueFd OpenLockFile(const LockDir& dir, const LockEntry& entry, int flags);

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_TABLE_H_
