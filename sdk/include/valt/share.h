/* Shares: the share record, the share database and the Samba configuration
 * dump.
 *
 * The device's file shares are the sections of "/usr/valt/etc/smb.conf"
 * other than the reserved ones ([global], [homes], [home], [printers]). The
 * share database "/tmp/.db.valtshare" (valt/db.h) caches that file: one
 * packed VALTSHARE per share under the key of its upper-cased name, and the
 * lines of each reserved section as a packed string list under '#' and the
 * section's upper-cased name. It is built when missing and rebuilt when the
 * file's modification time differs from the stored sync time; the dump
 * rewrites the whole file from the database and stores its new time.
 *
 * The user lists of a share (invalid users, write list, read list) hold the
 * names of known users in their stored spelling and '@' group names,
 * separated by ','. Samba splits list items at blanks too, so the dump
 * writes an item that holds a blank in double quotes, and the build reads
 * such an item back without them.
 *
 * Nothing here takes a lock: callers that change shares and dump hold
 * lock_smb exclusive (valt/lock.h). Failures return -1 (0 for the existence
 * test, null for the openers and allocators) and record their code in the
 * error state (valt/error.h). */
#ifndef VALT_SHARE_H_
#define VALT_SHARE_H_

#include <stdio.h>
#include <valt/base.h>
#include <valt/db.h>
#include <valt/hash.h>

/* VALTSHARE.fType: the share's default access. */
#define VALT_SHARE_READ_ONLY 1
#define VALT_SHARE_READ_WRITE 2
#define VALT_SHARE_NO_ACCESS 4

/* ShareSectionTypeGet */
#define VALT_SECTION_SHARE 0
#define VALT_SECTION_RESERVED 1

/* One share, in one block: the header, then the texts from the block's end
 * downwards. No text field of a record of this module is null ("" when
 * empty). cbShare and cbAlloc count the real block (this header, with the
 * host's pointers, and the texts); the packed form is always the 32-bit
 * little-endian one: a 0 word, six text offsets counted from the next byte,
 * fType, fBrowseable, the packed length, the record size (40 + the texts'
 * bytes), then the texts, so the stored bytes do not depend on the host's
 * word size. */
typedef struct VALTSHARE {
  char* szName;         /* as the section header wrote it */
  char* szComment;      /* "comment" */
  char* szPath;         /* "path"; begins with '/' */
  char* szInvalidUsers; /* "invalid users", normalized */
  char* szWriteList;    /* "write list", normalized */
  char* szReadList;     /* "read list", normalized */
  int fType;            /* VALT_SHARE_* */
  int fBrowseable;      /* 0 when "browseable" is "no" */
  int cbAlloc;          /* size of the allocated block */
  int cbShare;          /* size of the record as built */
} VALTSHARE, *PVALTSHARE;

/* The open share database. */
typedef struct VALTSHAREDB {
  VALTBDB* pDb; /* null when not open */
} VALTSHAREDB, *PVALTSHAREDB;

VALT_BEGIN_DECLS

/* ---- The database -------------------------------------------------------- */

/* The live database ("/tmp/.db.valtshare"), built when new, else checked
 * (VALTShareDBCheckAndRebuild). Null when it cannot be opened. */
VALT_API PVALTSHAREDB VALTShareDBOpenDefault(void) VALT_NOEXCEPT;
/* Opens the database szPath into *ppShareDb (its old handle, if any, is
 * closed on success). 0 opened an existing file; 1 created it and built it
 * from "/usr/valt/etc/smb.conf"; -1. */
VALT_API int VALTShareDBOpen(PVALTSHAREDB* ppShareDb, const char* szPath) VALT_NOEXCEPT;
/* 0 when up to date; 1 when the handle was replaced by a rebuilt or
 * re-opened database; -1. */
VALT_API int VALTShareDBCheckAndRebuild(PVALTSHAREDB* ppShareDb) VALT_NOEXCEPT;
/* Stores every section of the open Samba configuration stream, then the
 * stream's modification time as the sync time. 0, or -1. */
VALT_API int VALTShareDBBuild(FILE* pConf, PVALTSHAREDB pShareDb) VALT_NOEXCEPT;
/* Closes the database and frees the handle (null: ERR_BAD_PARAMETER). */
VALT_API void VALTShareDBClose(PVALTSHAREDB pShareDb) VALT_NOEXCEPT;
/* Unpacks the next share (in the cursor mode of the handle) into *ppShare
 * (null, or a block of this module to reuse). A walk set to the first (last)
 * share goes on forwards (backwards) from there. 0, or -1 (ERR_DB_END after
 * the last share). */
VALT_API int VALTShareDBCursorGet(PVALTSHAREDB pShareDb, PVALTSHARE* ppShare) VALT_NOEXCEPT;
/* Adds the share (szOldName null) or replaces the share of szOldName with
 * the record built from pShare. A text that would leave its line of
 * smb.conf is refused before anything changes (ERR_BAD_PARAMETER): a line
 * break, a trailing '\' (which joins the next line), or '"' in the comment
 * (written in quotes) or a user list. 0, or -1 (ERR_SHARE_EXISTS when adding
 * a name that exists in any case). */
VALT_API int VALTShareDBSet(PVALTSHAREDB pShareDb, const char* szOldName,
                            PVALTSHARE pShare) VALT_NOEXCEPT;
/* Removes the share of the name (any case). 0, or -1 (ERR_NOT_FOUND). */
VALT_API int VALTShareDBDelete(PVALTSHAREDB pShareDb, const char* szName) VALT_NOEXCEPT;
/* 1 when the key (cbKey bytes of upper-cased text, without its NUL) names a
 * share; with szName (cbName bytes) its stored name is copied there. 0
 * otherwise (ERR_SHARE_NOT_FOUND; no code when the name does not fit). */
VALT_API int VALTShareDBCheckExists(PVALTSHAREDB pShareDb, const char* szKey, int cbKey,
                                    char* szName, int cbName) VALT_NOEXCEPT;

/* ---- The record ---------------------------------------------------------- */

/* A new record from the template (null texts but the name and path are
 * taken as ""). Null: ERR_BAD_PARAMETER (also for a text holding a line
 * break, which would add lines to smb.conf), ERR_BAD_SHARE_NAME,
 * ERR_SHARE_PATH (a path not beginning with '/'), ERR_OUT_OF_MEMORY. */
VALT_API PVALTSHARE VALTShareAlloc(const VALTSHARE* pTemplate) VALT_NOEXCEPT;
/* A new record from a share section's key/value pairs, its user lists
 * normalized against the user and group databases. Null on failure. */
VALT_API PVALTSHARE ShareAllocFromConf(const char* szName, const VLIBSZHASH* pHash) VALT_NOEXCEPT;
/* The access type of a "guest ok" and a "writeable" value: 1, 2, 4, or -1
 * (ERR_BAD_PARAMETER, ERR_UNICODE for any other pair). */
VALT_API int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable) VALT_NOEXCEPT;
/* VALT_SECTION_RESERVED or VALT_SECTION_SHARE; -1 for a null name. */
VALT_API int ShareSectionTypeGet(const char* szName) VALT_NOEXCEPT;
/* Copies the section name of a header line ("[name]") into szBuf (cbBuf
 * bytes, cut to fit). 0, or -1 (ERR_BAD_PARAMETER). */
VALT_API int VALTShareParseSectionName(const char* szLine, char* szBuf, int cbBuf) VALT_NOEXCEPT;
/* 1 when the name is a valid share name, 0 otherwise (no code). */
VALT_API int VALTShareIsValidName(const char* szName) VALT_NOEXCEPT;
/* The packed form of the record (32-bit little-endian header of offsets,
 * then the texts), a new block the caller frees. Null on failure. */
VALT_API void* VALTShareDBPack(const VALTSHARE* pShare) VALT_NOEXCEPT;
/* Unpacks a packed block into *ppShare (null, or a block of this module to
 * reuse, grown when needed). The block is taken to be as long as its packed
 * length says; offsets or texts outside it are refused (ERR_BAD_FORMAT).
 * 0, or -1. */
VALT_API int VALTShareDBUnPack(const void* pPacked, PVALTSHARE* ppShare) VALT_NOEXCEPT;
/* Frees a record of this module; null is ignored. */
VALT_API void VALTShareFree(PVALTSHARE pShare) VALT_NOEXCEPT;

/* ---- The Samba configuration dump ---------------------------------------- */

/* Writes "/usr/valt/etc/smb.conf" anew from the database (reserved sections
 * first, then ten lines per share) through "/usr/valt/etc/smb.conf.tmp",
 * then stores the new file's time as the sync time. 0, or -1 with the live
 * file unchanged when anything fails before the rename. */
VALT_API int VALTShareDBDump(PVALTSHAREDB pShareDb) VALT_NOEXCEPT;
/* Writes the "guest ok" and "writeable" texts of an access type. 0, or -1
 * (ERR_BAD_PARAMETER, ERR_SHARE_TYPE). */
VALT_API int ShareFTypeSetToConf(int fType, char* szGuestOk, char* szWriteable, int cbGuestOk,
                                 int cbWriteable) VALT_NOEXCEPT;
/* Rewrites the comma list in place with each name once. 1, 0 for an empty
 * list, -1. */
VALT_API int RemoveSameUsers(char* szUserList) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_SHARE_H_ */
