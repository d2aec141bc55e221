#include "lock/lock_gates.h"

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
  // A process that cannot open the gate would never give way to it: its mode
  // does not depend on the umask. When another process made it meanwhile,
  // this one takes it at its next try.
  if (gate.fd && ::fchmod(gate.fd.get(), 0644) != 0) gate.fd.reset();
  return std::move(gate.fd);
}

}  // namespace

LockGates::LockGates(const LockDir& dir, int bits, int operation)
    : dir_(dir), bits_(bits), operation_((operation & LOCK_SH) != 0 ? LOCK_SH : LOCK_EX) {}

bool LockGates::Take(std::size_t index, bool create) {
  if (held_[index]) return true;
  UniqueFd gate = OpenGate(dir_, VALTLockTable()[index].gate, create);
  // No gate (no request for this file has waited yet), or one this process
  // may not use: nothing to give way to.
  if (!gate) return true;
  if (Flock(gate.get(), operation_ | LOCK_NB) == 0) {
    held_[index] = std::move(gate);
    return true;
  }
  return errno != EWOULDBLOCK;
}

bool LockGates::MayTry() {
  const auto table = VALTLockTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table[i].bit & bits_) == 0 || Take(i, false)) continue;
    // Nothing is kept while giving way, so that two requests that each hold
    // a gate the other wants never both give way for their whole wait.
    Release();
    return false;
  }
  return true;
}

void LockGates::Wait() {
  const auto table = VALTLockTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if ((table[i].bit & bits_) != 0) Take(i, true);
  }
}

void LockGates::Release() {
  // Closing the only descriptor of a gate unlocks it.
  for (UniqueFd& gate : held_) gate.reset();
}

}  // namespace valt::lock
