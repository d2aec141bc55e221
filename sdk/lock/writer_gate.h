// Writers' gates: a writer waiting for a lock file is not starved by this
// SDK's readers of it. flock keeps no queue: while the shared holds of a file
// overlap, a writer that tries for the exclusive lock every 50 ms may never
// find it free. So a writer whose first try failed holds the file's gate
// ("<lock file>.gate" beside it) exclusively until its call ends, and a reader
// of this SDK takes its shared lock only while it can hold the gates of its
// files shared, which it drops at once. Gates are only ever tried, never
// waited for inside flock, and a process that already holds a lock file never
// gives way to a gate: it may hold what the gate's writer waits for.
//
// Programs that know only the lock files lock them as before: they neither
// see the gates nor are held back by them, and the gates never change who
// excludes whom on the lock files.
#ifndef VALT_SDK_LOCK_WRITER_GATE_H_
#define VALT_SDK_LOCK_WRITER_GATE_H_

#include <array>

#include "base/fd.h"
#include "lock/lock_dir.h"
#include "lock/lock_table.h"

namespace valt::lock {

// The gates a process holds during one lock call, released when it ends.
class Gates {
 public:
  Gates() = default;
  Gates(const Gates&) = delete;
  Gates& operator=(const Gates&) = delete;

  // A waiting writer's gates: takes exclusively each gate of the files of
  // bits that this call does not hold yet and that is free, making a missing
  // gate (mode 0644, so that every reader can open it). A gate another writer
  // holds already keeps the readers back for this one too.
  void TakeForWriter(const LockDir& dir, int bits);

  // A reader's pass: takes shared the gates of the files of bits that exist.
  // False when a writer holds one of them; then nothing is held.
  bool PassForReader(const LockDir& dir, int bits);

  // Gives back every gate held.
  void Release();

 private:
  std::array<UniqueFd, kLockFileCount> held_;
};

// Whether this process holds any lock file: then it never gives way to a
// gate.
bool HoldsAnyLockFile();

}  // namespace valt::lock

#endif  // VALT_SDK_LOCK_WRITER_GATE_H_
