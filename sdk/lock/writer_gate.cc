#include "lock/writer_gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <utility>

#include "base/lock_wait.h"

namespace valt::lock {
namespace {

// The gate at path; with create, made when missing. An invalid descriptor
// when there is none, or none that the lock folder's rules allow.
UniqueFd OpenGate(const LockDir& dir, const char* path, bool create) {
  RegularFile gate = OpenLockDirFile(dir, path, O_RDONLY, 0);
  const bool missing = gate.failure == RegularFile::Failure::kOpen && gate.open_errno == ENOENT;
  if (!create || !missing) return std::move(gate.fd);
  gate = OpenLockDirFile(dir, path, O_RDONLY | O_CREAT | O_EXCL, 0644);
  // A reader that cannot open the gate would never give way to it: its mode
  // does not depend on the umask. Another writer that made it meanwhile
  // wins; this one takes it at its next try.
  if (gate.fd && ::fchmod(gate.fd.get(), 0644) != 0) gate.fd.reset();
  return std::move(gate.fd);
}

}  // namespace

void Gates::TakeForWriter(const LockDir& dir, int bits) {
  const auto table = VALTLockTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table[i].bit & bits) == 0 || held_[i]) continue;
    UniqueFd gate = OpenGate(dir, table[i].gate, true);
    if (gate && Flock(gate.get(), LOCK_EX | LOCK_NB) == 0) held_[i] = std::move(gate);
  }
}

bool Gates::PassForReader(const LockDir& dir, int bits) {
  const auto table = VALTLockTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table[i].bit & bits) == 0) continue;
    // No gate (no writer of this file has waited yet), or one this process
    // may not use: nothing to give way to.
    UniqueFd gate = OpenGate(dir, table[i].gate, false);
    if (!gate) continue;
    if (Flock(gate.get(), LOCK_SH | LOCK_NB) == 0) {
      held_[i] = std::move(gate);
    } else if (errno == EWOULDBLOCK) {
      Release();
      return false;
    }
  }
  return true;
}

void Gates::Release() {
  // Closing the only descriptor of a gate unlocks it.
  for (UniqueFd& gate : held_) gate.reset();
}

bool HoldsAnyLockFile() {
  for (const LockEntry& entry : VALTLockTable()) {
    if (entry.held->held()) return true;
  }
  return false;
}

}  // namespace valt::lock
