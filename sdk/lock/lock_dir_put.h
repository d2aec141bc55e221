// Root's own lock folder put in place of whatever stands at its path.
#ifndef VALT_SDK_LOCK_LOCK_DIR_PUT_H_
#define VALT_SDK_LOCK_LOCK_DIR_PUT_H_

#include <sys/stat.h>

#include "lock/lock_dir.h"

namespace valt::lock {

// Why a lock folder of this status (lstat's) cannot be trusted: a link, no
// directory, a folder of another user than root, or one its group or others
// may write; nullptr when it can.
const char* DistrustedBecause(const struct stat& st);

// What PutRootsFolder did.
struct PutFolder {
  LockDir dir;         // root's folder, now at path, open
  bool again = false;  // another root process put its folder there first: look again
};

// Makes a folder of root's, mode 0755, under a fresh name beside path and
// puts it at path in one step: renamed there when nothing stands there;
// with replace, exchanged with what stands there when that is still not to be
// trusted, which is then moved aside (valt::MoveAside) and logged with unit
// at LOG_WARNING. A user who plants again and again never finds the path
// free. For root alone. A failure is logged with unit at LOG_ERR; no error
// code is recorded.
PutFolder PutRootsFolder(const char* path, bool replace, const char* unit);

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_DIR_PUT_H_
