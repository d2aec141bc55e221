// The lock folder (VALT_LOCK_DIR) and the files in it. The folder lies in
// "/tmp", where every user may make names, so it is trusted only as root's
// directory that no one but root may change: the SDK's lock files and the
// caches' build locks are reached through this check alone.
#ifndef VALT_SDK_LOCK_LOCK_DIR_H_
#define VALT_SDK_LOCK_LOCK_DIR_H_

#include <sys/types.h>

#include <optional>

#include "base/fd.h"
#include "base/file_identity.h"
#include "base/open_regular.h"

namespace valt::lock {

// The lock folder, open, and the user it belongs to.
struct LockDir {
  UniqueFd fd;
  uid_t owner = 0;
  // The folder's identity as its open found it, when any later change of the
  // names in it must show there (base/file_identity.h); else nothing.
  std::optional<StatIdentity> settled;

  explicit operator bool() const { return static_cast<bool>(fd); }
};

// Opens the lock folder, never through a link. It is used only when it is a
// directory that belongs to root and that its group and others may not
// write. Only root makes it: root puts a folder of its own (mode 0755) in
// place of a missing one and of anything else it finds there (another user's
// folder, a folder others may write, a link, a file), moving that aside
// (MoveAside) and logging it with unit at LOG_WARNING. A caller that is not
// root leaves what it finds exactly as it is: a missing folder or anything
// else in its place (its own folder too) is logged with unit at LOG_ERR with
// the reason, and an invalid LockDir returned. No error code is recorded:
// each caller reports the failure its own way.
LockDir OpenLockDir(const char* unit);

// Opens the file at path, which names a file of the lock folder, by the
// trusted open: never through a link, a regular file with one name, belonging
// to the folder's owner. flags as for OpenTrusted (O_CREAT makes a missing
// file with create_mode less the umask). For flock alone: the descriptor may
// be left in non-blocking mode.
RegularFile OpenLockDirFile(const LockDir& dir, const char* path, int flags, mode_t create_mode);

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_DIR_H_
