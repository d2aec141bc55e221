/* Cross-process lock files.
 *
 * The device's programs keep each other away from shared configuration files
 * with advisory flock locks on a fixed set of empty files under "/tmp/lock/".
 * Each file has one bit; a lock mask is the OR of the bits of the files wanted
 * and the flock operation in its low four bits (VALT_LOCK_SHARED or
 * VALT_LOCK_EXCLUSIVE). Every file of a mask is locked at once, always in the
 * same fixed order whatever the order of the bits, and an attempt that cannot
 * get them all gives back what it got before it sleeps and tries again.
 * Requests of this SDK that have to wait take turns, so that readers in a
 * loop never starve a writer nor a writer in a loop its readers: a waiting
 * request holds a gate file beside each of its lock files ("lock_pw.gate"
 * beside "lock_pw"; exclusively for a writer, shared for a reader) until its
 * call ends, and a request that finds a gate held against it gives way for
 * that try, except at its last try. A process that holds a lock file already
 * neither holds nor heeds a gate. Programs that take only the lock files need
 * not know the gates and are not held back by them.
 *
 * Within one process the locks are counted: a lock of a file the process
 * already holds only raises its count, and the file is unlocked when the last
 * holder releases it. A shared lock is never upgraded to an exclusive one.
 * Every successful VLIBFileLock is balanced by one VLIBFileUnlock of the same
 * bits. A forked child calls VLIBFileLockCloseAll before it runs anything
 * else, which drops its copies without releasing the parent's locks; the files
 * are opened close-on-exec, so started programs never keep a lock.
 *
 * Failures return -1 and record their code in the error state (valt/error.h).
 * Not thread-safe: the device's programs are single-threaded. */
#ifndef VALT_LOCK_H_
#define VALT_LOCK_H_

#include <valt/base.h>

/* The lock files' directory. */
#define VALT_LOCK_DIR "/tmp/lock/"

/* One bit per lock file, listed in locking order. */
#define VALT_LOCK_VALTINFO 0x800   /* "/tmp/lock/lock_valtinfo" */
#define VALT_LOCK_PW 0x10          /* "/tmp/lock/lock_pw" */
#define VALT_LOCK_GR 0x20          /* "/tmp/lock/lock_gr" */
#define VALT_LOCK_RC 0x80          /* "/tmp/lock/lock_rc" */
#define VALT_LOCK_HOST 0x100       /* "/tmp/lock/lock_host" */
#define VALT_LOCK_SMB 0x40         /* "/tmp/lock/lock_smb" */
#define VALT_LOCK_EXPORTS 0x200    /* "/tmp/lock/lock_exports" */
#define VALT_LOCK_NW 0x400         /* "/tmp/lock/lock_nw" */
#define VALT_LOCK_APPLE 0x1000     /* "/tmp/lock/lock_apple" */
#define VALT_LOCK_SNMP 0x2000      /* "/tmp/lock/lock_snmp" */
#define VALT_LOCK_WIN 0x4000       /* "/tmp/lock/lock_win" */
#define VALT_LOCK_TAPEBKP 0x8000   /* "/tmp/lock/lock_tapebkp" */
#define VALT_LOCK_CONNECT 0x10000  /* "/tmp/lock/lock_connect" */
#define VALT_LOCK_USBIDMAP 0x20000 /* "/tmp/lock/lock_usbidmap" */
#define VALT_LOCK_DUSERUID 0x40000 /* "/tmp/lock/lock_duseruid" */
#define VALT_LOCK_DUSERGID 0x80000 /* "/tmp/lock/lock_dusergid" */
#define VALT_LOCK_FSTAB 0x100000   /* "/tmp/lock/lock_fstab" */
#define VALT_LOCK_HOTSWAP 0x200000 /* "/tmp/lock/lock_hotswap" */

/* The flock operation in the low four bits of a mask. */
#define VALT_LOCK_OPERATION_MASK 0xF
#define VALT_LOCK_SHARED 5    /* LOCK_SH | LOCK_NB */
#define VALT_LOCK_EXCLUSIVE 6 /* LOCK_EX | LOCK_NB */

/* The wait, in seconds, with which the system's callers lock. */
#define VALT_LOCK_WAIT 5

/* The masks the system's callers use. */
#define VALT_LOCK_MASK_VALTINFO_EX (VALT_LOCK_VALTINFO | VALT_LOCK_EXCLUSIVE)    /* 0x806 */
#define VALT_LOCK_MASK_PW_SH (VALT_LOCK_PW | VALT_LOCK_SHARED)                   /* 0x15 */
#define VALT_LOCK_MASK_PW_EX (VALT_LOCK_PW | VALT_LOCK_EXCLUSIVE)                /* 0x16 */
#define VALT_LOCK_MASK_PW_GR_SH (VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_SHARED) /* 0x35 */
#define VALT_LOCK_MASK_PW_GR_SMB_EX \
  (VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE) /* 0x76 */

VALT_BEGIN_DECLS

/* Locks every file whose bit is in mask with the operation in its low four
 * bits, trying every 50 ms for up to `seconds` seconds (0: one try; negative:
 * none). 0 when all are locked; -1 with ERR_LOCK_FAILED on timeout, on a
 * missing lock file, or when an exclusive lock is asked of a file this process
 * holds shared (refused at once); -1 with ERR_BAD_PARAMETER when the operation
 * is not a shared or an exclusive lock; -1 with the code of
 * VLIBFileLockCheckDir when that fails. A failed call leaves every lock and
 * count of the process as it found them. */
VALT_API int VLIBFileLock(int mask, int seconds) VALT_NOEXCEPT;

/* Releases one reference to each held file whose bit is in mask (the low four
 * bits are ignored); the last reference unlocks and closes the file. Files not
 * held are passed over. 0; -1 when an unlock (ERR_UNLOCK_FAILED) or a close
 * failed, the file being freed all the same. */
VALT_API int VLIBFileUnlock(int mask) VALT_NOEXCEPT;

/* Forgets every held file without unlocking it: closes this process's copies,
 * which leaves locks shared with a parent in force. For a forked child before
 * it runs anything else. 0; -1 when a close failed (no code recorded). */
VALT_API int VLIBFileLockCloseAll(void) VALT_NOEXCEPT;

/* Makes sure "/tmp/lock/" is a directory holding every lock file as a regular
 * file (created empty when missing). The directory is used only when it
 * belongs to root and its group and others may not write to it. Only root
 * makes it (mode 0755): root puts its own in place of a missing one and of
 * anything else there (another user's directory, one others may write, a
 * link, a file), moving that aside and logging it; another user's call fails
 * with ERR_LOCK_DIR, logs why, and changes nothing there. A symbolic link is
 * never followed, and its target is neither created nor changed; one at a
 * lock file's place gives ERR_OPEN_FAILED. A lock file is used only as a
 * regular file with one name that belongs to root. Existing lock files are
 * never truncated. 0; -1 with ERR_LOCK_DIR (directory) or ERR_OPEN_FAILED (a
 * lock file that cannot be created or is no regular file). */
VALT_API int VLIBFileLockCheckDir(void) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_LOCK_H_ */
