// The lock directory check: "/tmp/lock/" and every lock file in it exist
// before any lock is tried.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <bitset>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/file_identity.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "lock/lock_table.h"

namespace valt::lock {
namespace {

constexpr char kUnit[] = "file_lock_check_dir";

CheckedLockDir FailDir(int code, int line) {
  Fail(code, kUnit, line);
  return CheckedLockDir();
}

// What one read of the directory tells: which lock files are regular files
// (a file system that does not tell the type gets a stat), and which gates
// stand there. One read instead of one stat per file.
struct Listing {
  std::bitset<kLockFileCount> regular;
  std::bitset<kLockFileCount> gates;
};

Listing List(int dir_fd) {
  Listing listing;
  const auto table = VALTLockTable();
  alignas(dirent64) char buffer[4096];
  ssize_t n;
  while ((n = RetryOnEintr([&] { return ::getdents64(dir_fd, buffer, sizeof buffer); })) > 0) {
    for (ssize_t at = 0; at < n;) {
      const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
      at += d->d_reclen;
      for (std::size_t i = 0; i < table.size(); ++i) {
        if (std::strcmp(d->d_name, table[i].gate_name()) == 0) {
          listing.gates[i] = true;
          break;
        }
        if (std::strcmp(d->d_name, table[i].name()) != 0) continue;
        struct stat st;
        listing.regular[i] =
            d->d_type == DT_REG ||
            (d->d_type == DT_UNKNOWN &&
             ::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode));
        break;
      }
    }
  }
  return listing;
}

// The last listing of the folder, and the folder's identity when it was
// taken: while the folder keeps it, no name in it has come or gone, and the
// listing still holds.
struct RememberedListing {
  std::mutex mutex;
  std::optional<StatIdentity> folder;
  Listing listing;
};

RememberedListing& Remembered() {
  static RememberedListing* remembered = new RememberedListing;  // locks may run at exit
  return *remembered;
}

// The folder's listing: read once per change of the folder, not per lock.
Listing ListOnce(const LockDir& dir) {
  RememberedListing& remembered = Remembered();
  {
    std::lock_guard lock(remembered.mutex);
    if (dir.settled && remembered.folder == dir.settled) return remembered.listing;
  }
  const Listing listing = List(dir.fd.get());
  std::lock_guard lock(remembered.mutex);
  remembered.folder = dir.settled;
  remembered.listing = listing;
  return listing;
}

}  // namespace

CheckedLockDir CheckLockDir() {
  // Root makes a missing folder and puts its own in place of one it cannot
  // trust; another user's call refuses both, and why is logged.
  CheckedLockDir checked{OpenLockDir(kUnit), {}};
  if (!checked) return FailDir(ERR_LOCK_DIR, __LINE__);

  const auto table = VALTLockTable();
  const Listing listing = ListOnce(checked.dir);
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (listing.regular[i]) continue;
    // Created without truncation, so a file that appeared meanwhile, perhaps
    // locked by another process, is left as it is.
    if (!OpenLockFile(checked.dir, table[i], O_WRONLY | O_CREAT)) {
      return FailDir(ERR_OPEN_FAILED, __LINE__);
    }
  }
  checked.gates = listing.gates;
  return checked;
}

}  // namespace valt::lock

extern "C" {

VALT_API int VLIBFileLockCheckDir(void) noexcept {
  return valt::Guarded(valt::lock::kUnit, -1, [] { return valt::lock::CheckLockDir() ? 0 : -1; });
}

}  // extern "C"
