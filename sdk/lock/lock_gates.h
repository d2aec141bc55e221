// Turns at a lock file, so that neither this SDK's writers nor its readers
// starve. flock keeps no queue: while the shared holds of a file overlap, a
// writer that tries for the exclusive lock every 50 ms may never find it
// free, and a writer that locks again as soon as it has let go may keep
// readers out just as long. So each lock file has a gate beside it
// ("<lock file>.gate"), and a request that has to wait holds the gate of its
// files until its call ends: a writer exclusively, a reader shared. A request
// that finds a gate held in a way it cannot share gives way for that try:
// readers to a waiting writer, a writer to waiting readers or to another
// waiting writer. The two sides take turns.
//
// Gates are only ever tried, never waited for inside flock. A request makes
// its last try without looking at the gates, so that it never fails where it
// would have succeeded without them. A process that holds a lock file already
// (HoldsAnyLockFile: one of the SDK's or a cache's build lock) neither holds a
// gate nor gives way to one: the other side may be waiting for what it holds. Programs that know
// only the lock files lock them as before: they neither see the gates nor are held back by them,
// and the gates never change who excludes whom on the lock files.
#ifndef VALT_SDK_LOCK_LOCK_GATES_H_
#define VALT_SDK_LOCK_LOCK_GATES_H_

#include <array>

#include "base/fd.h"
#include "lock/lock_dir.h"
#include "lock/lock_table.h"

namespace valt::lock {

// The gates of one lock call's files, released when the call ends.
class LockGates {
 public:
  // The gates of the files of bits, for a request with the given flock
  // operation (shared or exclusive).
  LockGates(const LockDir& dir, int bits, int operation);
  LockGates(const LockGates&) = delete;
  LockGates& operator=(const LockGates&) = delete;

  // Whether this try may go for the lock files: true when this call holds
  // every gate of the files, or can take it in its request's mode (a missing
  // gate is free); it is held for the try. False when another process holds
  // one so that it cannot be taken; then no gate is held.
  bool MayTry();

  // After a failed try: holds every gate of the files that is free, made
  // when missing (mode 0644, so that every reader can open it), until the
  // call ends, so that the other side gives way meanwhile.
  void Wait();

  // Gives back every gate held.
  void Release();

 private:
  bool Take(std::size_t index, bool create);

  const LockDir& dir_;
  const int bits_;
  const int operation_;
  std::array<UniqueFd, kLockFileCount> held_;
};

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_LOCK_GATES_H_
