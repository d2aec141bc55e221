#include "lock/lock_table.h"

#include <valt/lock.h>

#include <array>

namespace valt::lock {
namespace {

// Each lock file's gate is the file of its name with ".gate" added.
#define VALT_LOCK_ENTRY(name, bit) \
  LockEntry { VALT_LOCK_DIR name, bit, nullptr, VALT_LOCK_DIR name ".gate" }

// Plain data with no destructor: the table outlives every static object that
// might still release a lock at exit.
std::array<LockEntry, kLockFileCount> g_lock_table = {
    VALT_LOCK_ENTRY("lock_valtinfo", VALT_LOCK_VALTINFO),
    VALT_LOCK_ENTRY("lock_pw", VALT_LOCK_PW),
    VALT_LOCK_ENTRY("lock_gr", VALT_LOCK_GR),
    VALT_LOCK_ENTRY("lock_rc", VALT_LOCK_RC),
    VALT_LOCK_ENTRY("lock_host", VALT_LOCK_HOST),
    VALT_LOCK_ENTRY("lock_smb", VALT_LOCK_SMB),
    VALT_LOCK_ENTRY("lock_exports", VALT_LOCK_EXPORTS),
    VALT_LOCK_ENTRY("lock_nw", VALT_LOCK_NW),
    VALT_LOCK_ENTRY("lock_apple", VALT_LOCK_APPLE),
    VALT_LOCK_ENTRY("lock_snmp", VALT_LOCK_SNMP),
    VALT_LOCK_ENTRY("lock_win", VALT_LOCK_WIN),
    VALT_LOCK_ENTRY("lock_tapebkp", VALT_LOCK_TAPEBKP),
    VALT_LOCK_ENTRY("lock_connect", VALT_LOCK_CONNECT),
    VALT_LOCK_ENTRY("lock_usbidmap", VALT_LOCK_USBIDMAP),
    VALT_LOCK_ENTRY("lock_duseruid", VALT_LOCK_DUSERUID),
    VALT_LOCK_ENTRY("lock_dusergid", VALT_LOCK_DUSERGID),
    VALT_LOCK_ENTRY("lock_fstab", VALT_LOCK_FSTAB),
    VALT_LOCK_ENTRY("lock_hotswap", VALT_LOCK_HOTSWAP),
};

#undef VALT_LOCK_ENTRY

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
