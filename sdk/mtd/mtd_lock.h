// The unit's own lock switch, shared by the public lock and unlock.
#ifndef VALT_SDK_MTD_MTD_LOCK_H_
#define VALT_SDK_MTD_MTD_LOCK_H_

extern "C" {

// Locks the whole partition (mode 1) or unlocks it (any other mode). 0, or -1.
int VALTMTDILock(const char* szDevice, int fMode);

}  // extern "C"

#endif  // VALT_SDK_MTD_MTD_LOCK_H_
