/* Groups: the group record, the group database and the group calls.
 *
 * The device's groups live in "/etc/group" and "/etc/group_desc". Lookups
 * never parse those files: they read the group database, a cache of three
 * btree files (valt/db.h) whose names are a prefix ("/tmp/.db.group" for the
 * live cache) and a suffix:
 *   ".name"  the group record text "name:x:gid:members", under the key of
 *            its name
 *   ".id"    the key of the name, under "%06d" of the gid (7 bytes with the
 *            NUL; several groups may share a gid)
 *   ".desc"  the group's line of "/etc/group_desc", under the key of its name
 * The key of a name is its Unicode upper-cased form (VLIBUnicodeUTF8StrUpper)
 * stored with its NUL, so names are told apart without regard to case.
 *
 * A name that holds a backslash (DOMAIN\group) is a domain group: it has a
 * ".name" record "%s:x:-1:" and nothing else, and is never written to the
 * text files. Gids 0 to 65535 are system groups, which are never deleted;
 * new local groups get gids from 65536 to 196607.
 *
 * "/etc/group" as the dump writes it begins with the index line
 * "#$_@GID__INDEX@_$<next free gid>$", then one line per local group in
 * ascending gid order: each line is the group's stored record text. A group
 * of gid 65536 and above stored through VALTGroupDBSet carries "nobody" at
 * both ends of its members; a build from the text files stores the members
 * without "nobody", so a group no call has changed since is written without
 * them. Lines beginning with '#' are passed over when the cache is built.
 *
 * The database functions take no lock: their callers hold lock_pw and
 * lock_gr (valt/lock.h), shared to read and exclusive to change or dump.
 * Builds of the cache take a lock of their own. The group calls
 * (VALTGroupGet and the rest) take the locks themselves. Failures return -1
 * (0 for the existence test, null for the openers and VALTGroupAlloc) and
 * record their code in the error state (valt/error.h). */
#ifndef VALT_GROUP_H_
#define VALT_GROUP_H_

#include <grp.h>
#include <stdio.h>
#include <valt/base.h>
#include <valt/db.h>
#include <valt/hash.h>
#include <valt/list.h>

/* VALTGROUP.type */
#define VALT_GROUP_TYPE_LOCAL 1
#define VALT_GROUP_TYPE_DOMAIN 2

/* The first gid of a group that is not a system group, and the last gid
 * handed out. */
#define VALT_GROUP_FIRST_GID 65536
#define VALT_GROUP_LAST_GID 196607

/* VALTSmmspGroupSet operations. */
#define VALT_SMMSP_ADD 1
#define VALT_SMMSP_RENAME 2
#define VALT_SMMSP_REMOVE 3

/* One group, in one block: the header, the member pointer array with its
 * null entry, the name, then each member text. */
typedef struct VALTGROUP {
  char* szName;       /* as written, not upper-cased */
  int gid;            /* -1 for a domain group; -1 given to VALTGroupSet: the next free gid */
  char** ppszMember;  /* null-terminated, in stored order */
  int type;           /* VALT_GROUP_TYPE_*; 0 in a record its caller filled */
  int cbAlloc;        /* size of the whole block; 0 for a record its caller filled */
} VALTGROUP, *PVALTGROUP;

/* The open group database: its three files. */
typedef struct VALTGROUPDB {
  VALTBDB* pGRPName;
  VALTBDB* pGRPGID;
  VALTBDB* pGRPDesc;
} VALTGROUPDB, *PVALTGROUPDB;

VALT_BEGIN_DECLS

/* ---- The record ---------------------------------------------------------- */

/* A new record unpacked from a group record text. Null on failure. */
VALT_API PVALTGROUP VALTGroupAlloc(const char* szText) VALT_NOEXCEPT;
/* Builds a record in *ppGroup (null: a new block; else a block of this
 * function to reuse, grown when needed) from the name, gid and the
 * null-terminated member array, leaving out the members "nobody" and "".
 * Texts must not lie inside the block being reused. 0, or -1
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
VALT_API int VALTGroupAlloc2(PVALTGROUP* ppGroup, const char* szName, int gid,
                             char* const* ppszMember) VALT_NOEXCEPT;
/* Frees a record of this module; null is ignored. */
VALT_API void VALTGroupFree(PVALTGROUP pGroup) VALT_NOEXCEPT;
/* Unpacks "name:x:gid:member,member" into *ppGroup (as VALTGroupAlloc2 takes
 * it). 0, or -1: ERR_BAD_FORMAT (not four fields), ERR_BAD_GROUP_NAME (an
 * empty name). */
VALT_API int VALTGroupDBUnpack(const char* szText, PVALTGROUP* ppGroup) VALT_NOEXCEPT;
/* Points the fields of pUnixGroup into the record (no copy). 0, or -1. */
VALT_API int VALTGroupToUnixGroup(PVALTGROUP pGroup, struct group* pUnixGroup) VALT_NOEXCEPT;
/* Formats the group record text of pUnixGroup into *pszText, a buffer of
 * *pcbAlloc bytes (null and 0 for a new one), grown when needed. The members
 * are resolved to known users (valt/user.h: VALTUserGetValidUserList); a
 * group of gid 65536 and above (or negative) gets "nobody" at both ends of
 * its members. Sets gr_passwd to "x". The buffer is grown to hold the whole
 * text, zeroed behind its NUL. The text's length + 1, or -1. */
VALT_API int VALTGroupDBPackFromUnix(struct group* pUnixGroup, char** pszText,
                                     int* pcbAlloc) VALT_NOEXCEPT;
/* 1 when the name is a valid local group's name: 1 to 15 characters of
 * ASCII letters, digits, blanks, '-', '.', '_' and UTF-8 sequences, not
 * beginning with '-' or a blank, not ending with a blank. 0 otherwise. */
VALT_API int VALTGroupIsValidName(const char* szName) VALT_NOEXCEPT;

/* ---- The database -------------------------------------------------------- */

/* Opens the three files szPrefix + suffix into *ppGroupDb (null, or an open
 * database, closed once the new one is open). When any file was missing the
 * three are made afresh and built from the group files: 1. 0 when all three
 * existed. -1, *ppGroupDb unchanged and nothing left behind by a failed
 * build. */
VALT_API int VALTGroupDBOpenFile(PVALTGROUPDB* ppGroupDb, const char* szPrefix) VALT_NOEXCEPT;
/* The live database ("/tmp/.db.group"), built when new, else checked
 * (VALTGroupDBCheckAndRebuild). Null when it cannot be opened. */
VALT_API PVALTGROUPDB VALTGroupDBOpen(void) VALT_NOEXCEPT;
/* Closes the database's open files and frees the handle; null is ignored. */
VALT_API void VALTGroupDBClose(PVALTGROUPDB pGroupDb) VALT_NOEXCEPT;
/* 1 when the key (cbKey bytes of upper-cased text, without its NUL) names a
 * group; with szName (cbName bytes) its stored name is copied there. 0
 * otherwise: ERR_GROUP_NOT_FOUND, ERR_BAD_FORMAT (a stored text without
 * ':'), or no code when the name does not fit. */
VALT_API int VALTGroupDBCheckExists(PVALTGROUPDB pGroupDb, const char* szKey, int cbKey,
                                    char* szName, int cbName) VALT_NOEXCEPT;
/* Reads the next group of ".name" (in the cursor mode of its handle) whose
 * kind is in typeMask (VALT_GROUP_TYPE_* OR-ed) into *ppGroup; unless fAll,
 * local groups of gid 0 to 65535 other than "users" are passed over. A walk
 * set to start at the first (last) group goes on with the next (previous).
 * 0, or -1 (ERR_DB_END after the last group). */
VALT_API int VALTGroupDBGetByCursor(PVALTGROUPDB pGroupDb, PVALTGROUP* ppGroup, int typeMask,
                                    int fAll) VALT_NOEXCEPT;
/* Adds the group (szOldKey null) or replaces the group of szOldKey (its
 * upper-cased name, cbOldKey bytes without the NUL) under the record's name;
 * a system group may only be changed in place, "users" not at all
 * (ERR_GROUP_NOT_DELETABLE). Nothing is written before the record text (its
 * members resolved to known users) and the description are made; a store
 * that fails is taken back, or else the sync times are cleared so that the
 * next open rebuilds the cache. A member holding a line break, ':' or ','
 * is refused before anything changes (ERR_BAD_PARAMETER). 0, or -1. */
VALT_API int VALTGroupDBSet(PVALTGROUPDB pGroupDb, const char* szOldKey, int cbOldKey,
                            PVALTGROUP pGroup) VALT_NOEXCEPT;
/* Removes the local group of the key from the three files, with only its
 * own gid index record. 0, or -1: ERR_GROUP_NOT_FOUND,
 * ERR_GROUP_NOT_DELETABLE (a system group); a domain key without a code. */
VALT_API int VALTGroupDBDelete(PVALTGROUPDB pGroupDb, const char* szKey, int cbKey) VALT_NOEXCEPT;
/* The next free gid from 65536 to 196607, after the highest in use. -1:
 * ERR_NO_FREE_GID, or the gid index cannot be read (ERR_DB_END when it is
 * empty). */
VALT_API int VALTGroupGetFreeGid(PVALTGROUPDB pGroupDb) VALT_NOEXCEPT;

/* ---- The cache: build, check, rebuild ------------------------------------ */

/* Stores every group of "/etc/group" (members resolved to known users) and
 * every description of "/etc/group_desc" into the open database, imports the
 * domain groups when the device is joined, and stamps the sync times. 0, or
 * -1. */
VALT_API int VALTGroupDBBuild(PVALTGROUPDB pGroupDb) VALT_NOEXCEPT;
/* Stores "%s:x:-1:" for each group "/usr/valt/bin/wbinfo -g" lists, then the
 * import time, when the device is joined; 0 at once when it is not. -1:
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_DOMAIN_GROUPS (wbinfo's error
 * line). */
VALT_API int GroupDBDomainBuild(VALTBDB* pGroupName) VALT_NOEXCEPT;
/* Stores the modification times of "/etc/group" (in ".id" and ".name") and
 * "/etc/group_desc" (in ".desc") as sync times, from the given open streams
 * or, when null, from the files opened here. 0, or -1. */
VALT_API int GroupDbConfSyncTimeSet(PVALTGROUPDB pGroupDb, FILE* pGroupFile,
                                    FILE* pDescFile) VALT_NOEXCEPT;
/* 0 when the caller's database is up to date. 1 when a group file changed
 * (or a sync time is missing) and the cache was rebuilt, or another process
 * had replaced it: *ppGroupDb then holds the reopened live database. -1,
 * *ppGroupDb unchanged. */
VALT_API int VALTGroupDBCheckAndRebuild(PVALTGROUPDB* ppGroupDb) VALT_NOEXCEPT;
/* Builds "/tmp/.db.group.tmp" afresh and renames its files over the live
 * ones, marking the replaced ones deprecated. 0, or -1. */
VALT_API int VALTGroupDBRebuild(void) VALT_NOEXCEPT;

/* ---- The text files ------------------------------------------------------ */

/* Writes the database's local groups into "/etc/group" and their
 * descriptions into "/etc/group_desc" (through "/etc/group_tmp" and
 * "/etc/group_desc.tmp", written and synced in full before the renames),
 * then stamps the new files' times as sync times. 0, or -1 with the live
 * files untouched when anything fails before the renames. */
VALT_API int VALTGroupDBDump(PVALTGROUPDB pGroupDb) VALT_NOEXCEPT;
/* Reads every record of pDb (key text to value text) into *ppHash. 0, or -1
 * when the first read fails (ERR_DB_END for a file without records), a later
 * read fails other than at the end, or the hash cannot grow. */
VALT_API int GroupDBDumpToHash(VALTBDB* pDb, PVLIBSZHASH* ppHash) VALT_NOEXCEPT;
/* Renames "/etc/group_tmp" and "/etc/group_desc.tmp", when they exist, over
 * the live files. 0, or -1 (ERR_RENAME_FAILED) at the first failure. */
VALT_API int GROUPIRenameTempFiles(void) VALT_NOEXCEPT;
/* Removes the two temporary files that exist. 0, or -1 (ERR_REMOVE_FAILED). */
VALT_API int GROUPIRemoveTempFiles(void) VALT_NOEXCEPT;

/* ---- The group calls (they take the locks themselves) -------------------- */

/* Reads the group of the name (any case) into *ppGroup (null, or a block of
 * this module to reuse). 0, or -1: ERR_BAD_PARAMETER, ERR_LOCK_FAILED,
 * ERR_OPEN_FAILED, ERR_GROUP_NOT_FOUND, ERR_UNLOCK_FAILED. */
VALT_API int VALTGroupGet(const char* szName, PVALTGROUP* ppGroup) VALT_NOEXCEPT;
/* Adds (szOldName null), modifies (szOldName names the record's group) or
 * renames a group, then rewrites the group files; a rename is carried into
 * the share user lists and the Samba configuration. A gid of -1 is replaced
 * in the record by the next free gid. 0, or -1 (never above 0):
 * ERR_BAD_PARAMETER (also a member that VALTGroupDBSet refuses, before any
 * lock is taken), ERR_GROUP_EXISTS, ERR_GROUP_NOT_FOUND, and the codes of the database, the
 * dumps and the locks. */
VALT_API int VALTGroupSet(const char* szOldName, PVALTGROUP pGroup) VALT_NOEXCEPT;
/* Appends the members of the group to *ppList (an allocated list); for
 * "users" (any case) every local user. 0, or -1. */
VALT_API int VALTGroupListMember(const char* szName, PVLIBSZLIST* ppList) VALT_NOEXCEPT;
/* Adds (VALT_SMMSP_ADD), renames or removes one member of the group
 * "smmsp". 0, or -1 (ERR_BAD_PARAMETER also for a new name holding a line
 * break, ':' or ','). */
VALT_API int VALTSmmspGroupSet(const char* szOldName, const char* szNewName,
                               int iOperation) VALT_NOEXCEPT;
/* Replaces the first reference "@old" in the comma list by "@new". 1 with
 * *pszNew a new text the caller frees; 0 with *pszNew the list itself (not
 * to be freed); -1 (ERR_BAD_PARAMETER when *pszNew is not null on entry,
 * ERR_OUT_OF_MEMORY). */
VALT_API int ReplaceGrpInString(const char* szList, char** pszNew, const char* szOldGroup,
                                const char* szNewGroup) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_GROUP_H_ */
