#include "lock/lock_table.h"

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

UniqueFd OpenLockFile(const LockDir& dir, const LockEntry& entry, int flags) {
  // A new lock file gets the mode of any new file of the process: 0666 less
  // the umask.
  return OpenLockDirFile(dir, entry.path, flags, 0666).fd;
}

}  // namespace valt::lock
