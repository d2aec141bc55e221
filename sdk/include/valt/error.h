/* The SDK error state and the update-log writer.
 *
 * A failing SDK function records why in one process-wide error state before it
 * returns -1 (or a null pointer, or 0 for a getter that finds nothing). The
 * state is never reset by success: it holds the last failure of the process,
 * or 0 while nothing has failed. Not thread-safe: the device's programs are
 * single-threaded. */
#ifndef VALT_ERROR_H_
#define VALT_ERROR_H_

#include <valt/base.h>

#define ERR_BUFFER_TOO_SMALL 0x0100
#define ERR_OUT_OF_MEMORY 0x0200
#define ERR_ACCESS_DENIED 0x0300
#define ERR_LOCK_FAILED 0x0400
#define ERR_UNLOCK_FAILED 0x0500
#define ERR_STAT_NOT_FOUND 0x0600
#define ERR_FILE_NOT_FOUND 0x0700
#define ERR_OPEN_FAILED 0x0900
#define ERR_READ_FAILED 0x0A00
#define ERR_WRITE_FAILED 0x0B00
#define ERR_LOCK_DIR 0x0C00
#define ERR_BAD_PARAMETER 0x0D00
#define ERR_BAD_SHARE_NAME 0x1200
#define ERR_SHARE_EXISTS 0x1300
#define ERR_SHARE_NOT_FOUND 0x1400
#define ERR_BAD_GROUP_NAME 0x1600
#define ERR_GROUP_EXISTS 0x1700
#define ERR_GROUP_NOT_FOUND 0x1800
#define ERR_NO_FREE_GID 0x1900
#define ERR_BAD_USER_NAME 0x1A00
#define ERR_USER_EXISTS 0x1C00
#define ERR_USER_NOT_FOUND 0x1D00
#define ERR_NO_FREE_UID 0x1F00
#define ERR_NOT_FOUND 0x2000
#define ERR_SECTION_TYPE 0x2200
#define ERR_STAT_FAILED 0x2700
#define ERR_RENAME_FAILED 0x2800
#define ERR_DISK_FULL 0x2900
#define ERR_EXEC_FAILED 0x2A00
#define ERR_REMOVE_FAILED 0x3900
#define ERR_BAD_FORMAT 0x4000
#define ERR_IO 0x6C00
#define ERR_UNICODE 0x8000
#define ERR_READ_ONLY_FS 0x8400
#define ERR_ENUM 0x9800
#define ERR_SHARE_PATH 0x9900
#define ERR_INTERRUPTED 0xAA00
#define ERR_DB_INVALID 0xB100
#define ERR_DB_GET 0xB200
#define ERR_DB_PUT 0xB300
#define ERR_DB_DEL 0xB400
#define ERR_DB_END 0xB500
#define ERR_SHARE_TYPE 0xB600
#define ERR_GROUP_NOT_DELETABLE 0xB700
#define ERR_USER_NOT_DELETABLE 0xB800
#define ERR_DOMAIN_GROUPS 0xB900
#define ERR_DOMAIN_USERS 0xBA00

/* Frames kept of the call stack captured at each set. */
#define VLIB_ERROR_MAX_FRAMES 64

VALT_BEGIN_DECLS

/* The last recorded code; 0 until the first failure. */
VALT_API int VLIBErrorGet(void) VALT_NOEXCEPT;
/* Records code, source unit (kept as given, not copied) and line, then
 * captures the call stack. */
VALT_API void VLIBErrorSetEx(int code, const char* szUnit, int line) VALT_NOEXCEPT;
/* Records the code without a place (unit null, line 0), then captures. */
VALT_API void VLIBErrorSet(int code) VALT_NOEXCEPT;
VALT_API const char* VLIBErrorFileGet(void) VALT_NOEXCEPT;
VALT_API int VLIBErrorLineGet(void) VALT_NOEXCEPT;

VALT_API void VLIBErrorBacktraceSave(void) VALT_NOEXCEPT;
VALT_API void VLIBErrorBacktraceFree(void) VALT_NOEXCEPT;
/* One line per frame on standard output. */
VALT_API void VLIBErrorBacktracePrint(void) VALT_NOEXCEPT;
/* The frames to "/dev/console" (when it opens) and to the system log. */
VALT_API void VLIBErrorBacktraceDump(void) VALT_NOEXCEPT;

/* Appends szLine and a newline to the file and forces it to disk: 0 or -1.
 * The text is written as it is, never used as a format. Only the log's own
 * regular file is opened, without waiting: a symbolic link, a file that has
 * another name too, a FIFO or anything else at the path is ERR_OPEN_FAILED. */
VALT_API int VLIBErrorLogSet(const char* szPath, const char* szLine) VALT_NOEXCEPT;
/* Empties the file (creating it when missing); the result of its close, or 0
 * when the file could not be opened, which is also what anything at the path
 * that VLIBErrorLogSet refuses gives. Records nothing. */
VALT_API int VLIBErrorLogClear(const char* szPath) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_ERROR_H_ */
