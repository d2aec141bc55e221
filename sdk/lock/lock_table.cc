#include "lock/lock_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/lock.h>

#include <array>

namespace valt::lock {
namespace {

constexpr LockEntry Entry(const char* path, int bit) { return {path, bit, nullptr}; }

// Plain data with no destructor: the table outlives every static object that
// might still release a lock at exit.
std::array<LockEntry, kLockFileCount> g_lock_table = {
    Entry(VALT_LOCK_DIR "lock_valtinfo", VALT_LOCK_VALTINFO),
    Entry(VALT_LOCK_DIR "lock_pw", VALT_LOCK_PW),
    Entry(VALT_LOCK_DIR "lock_gr", VALT_LOCK_GR),
    Entry(VALT_LOCK_DIR "lock_rc", VALT_LOCK_RC),
    Entry(VALT_LOCK_DIR "lock_host", VALT_LOCK_HOST),
    Entry(VALT_LOCK_DIR "lock_smb", VALT_LOCK_SMB),
    Entry(VALT_LOCK_DIR "lock_exports", VALT_LOCK_EXPORTS),
    Entry(VALT_LOCK_DIR "lock_nw", VALT_LOCK_NW),
    Entry(VALT_LOCK_DIR "lock_apple", VALT_LOCK_APPLE),
    Entry(VALT_LOCK_DIR "lock_snmp", VALT_LOCK_SNMP),
    Entry(VALT_LOCK_DIR "lock_win", VALT_LOCK_WIN),
    Entry(VALT_LOCK_DIR "lock_tapebkp", VALT_LOCK_TAPEBKP),
    Entry(VALT_LOCK_DIR "lock_connect", VALT_LOCK_CONNECT),
    Entry(VALT_LOCK_DIR "lock_usbidmap", VALT_LOCK_USBIDMAP),
    Entry(VALT_LOCK_DIR "lock_duseruid", VALT_LOCK_DUSERUID),
    Entry(VALT_LOCK_DIR "lock_dusergid", VALT_LOCK_DUSERGID),
    Entry(VALT_LOCK_DIR "lock_fstab", VALT_LOCK_FSTAB),
    Entry(VALT_LOCK_DIR "lock_hotswap", VALT_LOCK_HOTSWAP),
};

}  // namespace

std::span<LockEntry, kLockFileCount> VALTLockTable() {
  static const bool bound = [] {
    for (LockEntry& entry : g_lock_table) entry.held = &HeldLockFileAt(entry.path);
    return true;
  }();
  (void)bound;
  return g_lock_table;
}

UniqueFd OpenLockDir() {
  return UniqueFd(RetryOnEintr(
      [] { return ::open(kLockDir.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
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

}  // namespace valt::lock
