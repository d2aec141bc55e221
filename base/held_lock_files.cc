/*
 * Keeps one HeldLockFile per path in a process-wide map that is allocated once and never freed, so
 * references to entries stay valid even during static destruction. Take makes an entry held;
 * Unlock and Forget always return it to the free default, even when unlock or close fails.
 */
#include "base/held_lock_files.h"

#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include "base/lock_wait.h"

namespace valt {

void HeldLockFile::Take(int locked_fd, int lock_mode) {
  fd = locked_fd;
  count = 1;
  mode = lock_mode;
}

HeldLockFile::Release HeldLockFile::Unlock() {
  Release result;
  result.unlocked = Flock(fd, LOCK_UN) == 0;
  result.closed = ::close(fd) == 0;
  *this = HeldLockFile();
  return result;
}

bool HeldLockFile::Forget() {
  // A free entry (fd -1) has nothing to close, so it counts as a successful close.
  const bool closed = fd < 0 || ::close(fd) == 0;
  *this = HeldLockFile();
  return closed;
}

namespace {

// Made once and never destroyed; a map's entries keep their addresses.
std::map<std::string, HeldLockFile, std::less<>>& Files() {
  static auto* const files = new std::map<std::string, HeldLockFile, std::less<>>();
  return *files;
}

}  // namespace

HeldLockFile& HeldLockFileAt(std::string_view path) {
  auto& files = Files();
  const auto found = files.find(path);
  if (found != files.end()) return found->second;
  return files.emplace(std::string(path), HeldLockFile()).first->second;
}

bool HoldsAnyLockFile() {
  for (const auto& [path, file] : Files()) {
    if (file.held()) return true;
  }
  return false;
}

}  // namespace valt
