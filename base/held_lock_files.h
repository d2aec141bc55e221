// The lock files this process holds. A process takes a lock file once,
// however many of its holders want it: later holders only raise a count, and
// the file is unlocked when the last one goes. The SDK's lock files and the
// caches' build locks are all kept here, by path.
#ifndef VALT_BASE_HELD_LOCK_FILES_H_
#define VALT_BASE_HELD_LOCK_FILES_H_

#include <string_view>

namespace valt {

// One lock file. Free: fd -1, count 0, mode 0. Held: fd open and locked,
// count 1 or more, mode the flock operation it was locked with.
struct HeldLockFile {
  int fd = -1;
  int count = 0;  // this process's holders of the file
  int mode = 0;

  bool held() const { return fd >= 0; }

  // Makes a free entry held by one holder: fd, locked with mode, is the
  // entry's from now on.
  void Take(int locked_fd, int lock_mode);

  // What giving up a held file met.
  struct Release {
    bool unlocked;
    bool closed;
  };

  // Unlocks and closes the file and frees the entry, whatever fails on the
  // way. Unlocking first releases the lock even while a forked child still
  // has a copy of the descriptor.
  Release Unlock();

  // Closes the file without unlocking it and frees the entry: a forked
  // child's drop of its copy, which leaves the parent's lock in force. False
  // when the close failed (the entry is freed all the same); true when the
  // entry was free.
  bool Forget();
};

// The process's entry for the lock file at path, free until someone takes
// it. An entry keeps its address for the life of the process, and the
// entries are never destroyed: a static object may still release a lock
// while the process exits. Not thread-safe: the device's programs are
// single-threaded.
HeldLockFile& HeldLockFileAt(std::string_view path);

// Whether this process holds any lock file kept here.
bool HoldsAnyLockFile();

}  // namespace valt

#endif  // VALT_BASE_HELD_LOCK_FILES_H_
