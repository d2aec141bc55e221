/* MTD flash access: the device's flash partitions "/dev/mtd0" to "/dev/mtd7".
 *
 * Every call opens its device, works and closes it again; nothing is kept
 * between calls and no lock is taken. Erase, lock and unlock always cover the
 * whole partition, {0, the size MEMGETINFO reports}. The unit never touches
 * the SDK error state: a failure returns -1 and writes one line to the system
 * log at LOG_ERR, most of them starting with the function's name and source
 * line. Nothing is retried. */
#ifndef VALT_MTD_H_
#define VALT_MTD_H_

#include <stdint.h>
#include <valt/base.h>

/* Bytes of one FIS directory entry and of the name field that starts it. */
#define VALT_FIS_ENTRY_SIZE 256
#define VALT_FIS_NAME_SIZE 16

/* One entry of the boot loader's FIS directory, exactly as the directory
 * partition stores it (the device is little-endian). The directory is a run of
 * entries from offset 0; it ends at the first entry whose first byte is 0xFF.
 * The name is NUL-padded but may fill all 16 bytes without a NUL. */
typedef struct {
  char szName[VALT_FIS_NAME_SIZE];
  uint32_t ulFlashBase;  /* the partition's address in the flash */
  uint32_t ulMemBase;    /* not read */
  uint32_t ulSize;       /* partition size in bytes */
  uint32_t ulEntryPoint; /* not read */
  uint32_t ulDataLength; /* bytes of the image stored in the partition */
  unsigned char abReserved[212];
  uint32_t ulDescCksum; /* neither read nor computed */
  uint32_t ulFileCksum; /* neither read nor computed */
} FISENTRY;

/* The record of the device kernel's request that replaces one FIS directory
 * entry (native byte order). The name, at most 15 characters and
 * NUL-terminated, selects the entry. */
typedef struct {
  char szName[VALT_FIS_NAME_SIZE];
  uint32_t ulFlashBase;
  uint32_t ulSize;
  uint32_t ulDataLength;
} MTDFISINFO;

VALT_BEGIN_DECLS

/* Erases the whole partition (every byte becomes 0xFF); writes no data.
 * 0, or -1. */
VALT_API int VALTMTDErasePartition(const char* szDevice) VALT_NOEXCEPT;

/* Zero-fills the whole buffer, then lets MEMGETINFO fill its first 32 bytes
 * (a struct mtd_info_user: size, erase block size, ...). The buffer must hold
 * at least 32 bytes (else a parameter error). 0, or -1. */
VALT_API int VALTMTDGetDeviceInfo(const char* szDevice, void* pBuf, unsigned int cbBuf) VALT_NOEXCEPT;

/* Reads the FIS directory of szDevice into pEntries (cbBuf bytes) and stores
 * 256 times the number of entries in *pcbUsed. A null pEntries with cbBuf 0
 * only counts, so a caller learns the size first and then reads with a
 * buffer of exactly that size (the end mark is not copied). Returns the
 * number of entries (0 or more), or -1: parameter error, open failure, a
 * directory without an end mark (short read), or a buffer too small (the
 * entries that fit have been copied). */
VALT_API int VALTMTDGetPartitionInfo(const char* szDevice, FISENTRY* pEntries, int cbBuf,
                                     int* pcbUsed) VALT_NOEXCEPT;

/* 1 when the boot flash is an M-Systems flash (the device kernel's boot-flash
 * system call succeeds with bit 0 of its answer set), else 0. Never fails. */
VALT_API int VALTMTDIsMSysFlash(void) VALT_NOEXCEPT;

/* Locks the whole partition against writes and erases. 0, or -1. */
VALT_API int VALTMTDLockPartition(const char* szDevice) VALT_NOEXCEPT;

/* Unlocks the whole partition. 0, or -1. */
VALT_API int VALTMTDUnlockPartition(const char* szDevice) VALT_NOEXCEPT;

/* Asks the device kernel to replace the FIS directory entry named in pInfo
 * with its flash base, size and data length; szDevice is the FIS directory's
 * device. 0, or -1. */
VALT_API int VALTMTDModifyFISEntry(const char* szDevice, const MTDFISINFO* pInfo) VALT_NOEXCEPT;

/* Asks the device kernel to give the partition of szDevice a new flash offset
 * and size: later reads, writes and erases through the device address the new
 * area. 0, or -1. */
VALT_API int VALTMTDModifyPartitionSize(const char* szDevice, uint32_t ulOffset, uint32_t ulSize) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_MTD_H_ */
