// A lock reference that gives back exactly what it took: the API calls that
// lock around a database (users, groups) hold one for the length of the
// call. A call whose argument check or lock failed took nothing and so
// releases nothing, which leaves a caller's own references to the same files
// alone.
#ifndef VALT_SDK_INTERNAL_HELD_LOCK_H_
#define VALT_SDK_INTERNAL_HELD_LOCK_H_

#include <valt/error.h>
#include <valt/lock.h>

#include "internal/fail.h"

namespace valt {

class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  // A reference still held (a way out that did not Release) is given back
  // without a verdict.
  ~HeldLock() {
    if (bits_ != 0) VLIBFileUnlock(bits_);
  }

  // Takes the files of the mask (VLIBFileLock, VALT_LOCK_WAIT seconds).
  // False when they were not taken; VLIBFileLock's code stands.
  bool Take(int mask) {
    if (VLIBFileLock(mask, VALT_LOCK_WAIT) != 0) return false;
    bits_ = mask & ~VALT_LOCK_OPERATION_MASK;
    return true;
  }

  // Gives the reference back: 0, or -1 with ERR_UNLOCK_FAILED recorded for
  // the caller's unit. Nothing held: 0.
  int Release(const char* unit, int line) {
    const int bits = bits_;
    bits_ = 0;
    if (bits == 0 || VLIBFileUnlock(bits) == 0) return 0;
    return Fail(ERR_UNLOCK_FAILED, unit, line);
  }

 private:
  int bits_ = 0;
};

}  // namespace valt

#endif  // VALT_SDK_INTERNAL_HELD_LOCK_H_
