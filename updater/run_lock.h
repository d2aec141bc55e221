// One updater run at a time. A second run started while one is under way (a
// second click in the web interface) would back up, write or restore the
// flash beside the first; it is refused before it reads or writes anything.
#ifndef VALT_UPDATER_RUN_LOCK_H_
#define VALT_UPDATER_RUN_LOCK_H_

#include "base/fd.h"

// Takes the run's lock: an exclusive flock on "/var/log/valtupdate.lock", a
// file root keeps beside the update log, where no other user can plant or
// remove a name. The lock lasts as long as the returned descriptor stays
// open (exec'd children do not inherit it), and the kernel releases it when
// the process dies, however it ends. An invalid descriptor when the lock is
// not had: *pfBusy then tells whether another run holds it (else the file
// could not be opened or locked, with errno set).
valt::UniqueFd UPDTTakeRunLock(bool* pfBusy);

#endif  // VALT_UPDATER_RUN_LOCK_H_
