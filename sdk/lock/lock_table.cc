#include "lock/lock_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/lock.h>

#include <array>

namespace valt::lock {
namespace {

constexpr LockEntry Entry(const char* path, int bit) { return {-1, path, bit, 0, 0}; }

// Plain data with no destructor: the table outlives every static object that
// might still release a lock at exit.
std::array<LockEntry, kLockFileCount> g_lock_table = {
    Entry("/tmp/lock/lock_valtinfo", VALT_LOCK_VALTINFO),
    Entry("/tmp/lock/lock_pw", VALT_LOCK_PW),
    Entry("/tmp/lock/lock_gr", VALT_LOCK_GR),
    Entry("/tmp/lock/lock_rc", VALT_LOCK_RC),
    Entry("/tmp/lock/lock_host", VALT_LOCK_HOST),
    Entry("/tmp/lock/lock_smb", VALT_LOCK_SMB),
    Entry("/tmp/lock/lock_exports", VALT_LOCK_EXPORTS),
    Entry("/tmp/lock/lock_nw", VALT_LOCK_NW),
    Entry("/tmp/lock/lock_apple", VALT_LOCK_APPLE),
    Entry("/tmp/lock/lock_snmp", VALT_LOCK_SNMP),
    Entry("/tmp/lock/lock_win", VALT_LOCK_WIN),
    Entry("/tmp/lock/lock_tapebkp", VALT_LOCK_TAPEBKP),
    Entry("/tmp/lock/lock_connect", VALT_LOCK_CONNECT),
    Entry("/tmp/lock/lock_usbidmap", VALT_LOCK_USBIDMAP),
    Entry("/tmp/lock/lock_duseruid", VALT_LOCK_DUSERUID),
    Entry("/tmp/lock/lock_dusergid", VALT_LOCK_DUSERGID),
    Entry("/tmp/lock/lock_fstab", VALT_LOCK_FSTAB),
    Entry("/tmp/lock/lock_hotswap", VALT_LOCK_HOTSWAP),
};

}  // namespace

std::span<LockEntry, kLockFileCount> VALTLockTable() { return g_lock_table; }

UniqueFd OpenLockDir() {
  return UniqueFd(RetryOnEintr(
      [] { return ::open(kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
}

UniqueFd OpenLockFile(int dir_fd, const LockEntry& entry, int flags) {
  // O_NONBLOCK: a fifo in a lock file's place must not hang the open. A new
  // lock file gets the mode of any new file of the process: 0666 less the umask.
  UniqueFd file(RetryOnEintr([&] {
    return ::openat(dir_fd, entry.name(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0666);
  }));
  struct stat st;
  if (file && (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))) file.reset();
  return file;
}

Release ReleaseEntry(LockEntry& entry) {
  Release result;
  result.unlocked = RetryOnEintr([&] { return ::flock(entry.fd, LOCK_UN); }) == 0;
  result.closed = ::close(entry.fd) == 0;
  entry.fd = -1;
  entry.count = 0;
  entry.mode = 0;
  return result;
}

}  // namespace valt::lock
