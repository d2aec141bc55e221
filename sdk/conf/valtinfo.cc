/*
 * Takes the exclusive configuration lock, writes the key only once the lock is held, then unlocks,
 * and records each step's success in its own LockedSet flag.
 */
#include "conf/valtinfo.h"

#include <valt/file.h>
#include <valt/lock.h>

namespace valt::conf {

LockedSet SetValtinfoKeyLocked(const char* key, const char* value) {
  LockedSet outcome;
  outcome.locked = VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, VALT_LOCK_WAIT) == 0;
  if (!outcome.locked) return outcome;
  outcome.set = VLIBFileSetKeyValue(kValtinfoPath, key, value, kValtinfoFormat) >= 0;
  outcome.unlocked = VLIBFileUnlock(VALT_LOCK_VALTINFO) == 0;
  return outcome;
}

}  // namespace valt::conf
