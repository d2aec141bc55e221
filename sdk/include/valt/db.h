/* Database layer: key/value btree files over Berkeley DB's 1.85 interface.
 *
 * A VALTBDB handle holds one open btree file and the mode of its cursor.
 * Keys and values are byte strings passed as pointer and length; every
 * pointer must be non-null and every length positive, else ERR_BAD_PARAMETER.
 * Stored bytes are taken and handed back exactly: the layer adds no
 * terminator.
 *
 * Reads hand their result out through the address of a block pointer (null,
 * or a block an earlier read of this layer returned) and the address of an
 * int. The block is grown with VALTCheckAndRealloc taking the int as its
 * allocated size; the int then holds the length of the bytes copied. The
 * caller frees the block with VALTBDbFree, also after a failed read.
 *
 * Keys that begin with '#' describe the database itself (sync time,
 * deprecated flag, domain expiry time, packed string lists): VALTBDbSet keeps
 * one record of such a key even in a duplicate-key file, and cursor reads with
 * the skip flag pass over them. Their integer values are 4 bytes, 32-bit
 * little-endian.
 *
 * Failures return -1 (a null handle from VALTBDbOpen) and record the reason in
 * the error state; ERR_NOT_FOUND for a missing key and ERR_DB_END at the end
 * of a cursor walk are not logged, every failed library call is. New files are
 * readable by all and writable by their owner only. */
#ifndef VALT_DB_H_
#define VALT_DB_H_

#include <time.h>
#include <valt/base.h>
#include <valt/list.h>

struct __db; /* the library's DB object */

/* How the next VALTBDbCursorGet positions. */
#define VALT_BDB_CURSOR_SET 1   /* at the caller's key, or the smallest greater one */
#define VALT_BDB_CURSOR_FIRST 2 /* at the first record */
#define VALT_BDB_CURSOR_LAST 3  /* at the last record */
#define VALT_BDB_CURSOR_NEXT 4  /* after the record read last */
#define VALT_BDB_CURSOR_PREV 5  /* before the record read last */

typedef struct VALTBDB {
  struct __db* pDB; /* the open btree file */
  int iCursorType;  /* VALT_BDB_CURSOR_*; VALT_BDB_CURSOR_NEXT on a new handle */
} VALTBDB;

VALT_BEGIN_DECLS

/* Opens (with O_CREAT in flags: creates) the btree file szPath; fDup 1 allows
 * several records under one key. A new handle, or null. */
VALT_API VALTBDB* VALTBDbOpen(const char* szPath, int flags, int fDup) VALT_NOEXCEPT;
/* Closes the file and frees the handle: 0, also when the library's close
 * failed (that is logged and recorded); -1 for a null handle. */
VALT_API int VALTBDbClose(VALTBDB* pDb) VALT_NOEXCEPT;

/* The value of the key (the first one under a duplicate key). ERR_NOT_FOUND
 * leaves the caller's block and length as they were. */
VALT_API int VALTBDbGet(VALTBDB* pDb, const void* pKey, int cbKey, void** ppValue, int* pcbValue) VALT_NOEXCEPT;
/* Stores the value: replaces the record of the key, or in a duplicate-key file
 * adds one more; a '#' key first loses every earlier record. */
VALT_API int VALTBDbSet(VALTBDB* pDb, const void* pKey, int cbKey, const void* pValue, int cbValue) VALT_NOEXCEPT;
/* Removes every record of the key; ERR_NOT_FOUND when there is none. */
VALT_API int VALTBDbDelete(VALTBDB* pDb, const void* pKey, int cbKey) VALT_NOEXCEPT;

/* Sets the cursor mode (VALT_BDB_CURSOR_*). */
VALT_API int VALTBDbCursorSetType(VALTBDB* pDb, int iType) VALT_NOEXCEPT;
/* Reads one record in the handle's cursor mode; in VALT_BDB_CURSOR_SET the
 * search key is the key block as it stands on entry. With fSkip 1 '#' records
 * are passed over (first becomes next, last becomes previous). -1 with
 * ERR_DB_END after the last record; the blocks then hold the last record read. */
VALT_API int VALTBDbCursorGet(VALTBDB* pDb, int fSkip, void** ppKey, int* pcbKey, void** ppValue,
                              int* pcbValue) VALT_NOEXCEPT;
/* Releases a block handed out by a read; null is ignored. */
VALT_API void VALTBDbFree(void* pBlock) VALT_NOEXCEPT;

/* The modification time of the text file the database was built from. */
VALT_API int VALTBDbConfSyncTimeSet(VALTBDB* pDb, time_t tSync) VALT_NOEXCEPT;
/* The stored sync time's 4 bytes in a new block (*ppTime null on entry). */
VALT_API int VALTBDbConfSyncTimeGet(VALTBDB* pDb, void** ppTime) VALT_NOEXCEPT;
/* 1 when the stored sync time differs from tModified, 0 when it is equal, -1
 * when it cannot be read (ERR_NOT_FOUND when it is missing). */
VALT_API int VALTBDbIsNeedToRebuild(VALTBDB* pDb, time_t tModified) VALT_NOEXCEPT;

/* 1 marks a file that a rebuild has replaced; 0 a live one. */
VALT_API int VALTBDbDeprecatedSet(VALTBDB* pDb, int fDeprecated) VALT_NOEXCEPT;
/* The stored flag, or -1 (ERR_NOT_FOUND when it is missing). */
VALT_API int VALTBDbDeprecatedGet(VALTBDB* pDb) VALT_NOEXCEPT;

/* Stores the current time as the time of the last domain import. */
VALT_API int VALTBDbDomainExpireTimeSet(VALTBDB* pDb) VALT_NOEXCEPT;
/* The stored import time's 4 bytes in a new block (*ppTime null on entry). */
VALT_API int VALTBDbDomainExpireTimeGet(VALTBDB* pDb, void** ppTime) VALT_NOEXCEPT;
/* 1 when the domain data is older than 300 seconds, stored in the future or
 * missing; 0 otherwise (also when it cannot be read). */
VALT_API int VALTBDbDomainIsNeedToRebuild(VALTBDB* pDb) VALT_NOEXCEPT;

/* Stores the packed list under '#' and the upper-cased name with its NUL,
 * replacing an earlier list of that name. */
VALT_API int VALTListDBSet(VALTBDB* pDb, const char* szName, const VLIBSZLIST* pList) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_DB_H_ */
