// The lock that one updater run holds for its whole life.
#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

#include "base/lock_wait.h"
#include "base/open_regular.h"
#include "fixed_paths.h"

valt::UniqueFd UPDTTakeRunLock(bool* pfBusy) {
  *pfBusy = false;
  valt::RegularFile file =
      valt::OpenWithoutPlanted(kRunLockPath, O_RDWR | O_CREAT, valt::kUnsharedFile, 0600);
  if (!file.fd) {
    // Keeps errno nonzero even when the failed open left open_errno at 0.
    errno = file.open_errno != 0 ? file.open_errno : EINVAL;
    return valt::UniqueFd();
  }
  if (valt::Flock(file.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    *pfBusy = errno == EWOULDBLOCK;
    return valt::UniqueFd();
  }
  return std::move(file.fd);
}
