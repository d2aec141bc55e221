/* Users: the user record, the user database and the account text files.
 *
 * The accounts live in "/etc/passwd", "/etc/shadow", "/etc/mail" and
 * "/usr/valt/etc/private/smbpasswd". Lookups never parse those files: they
 * read the user database, a cache of five btree files (valt/db.h) whose names
 * are a prefix ("/tmp/.db.user" for the live cache) and a suffix:
 *   ".name"   the user's passwd line, under the key of its name
 *   ".uid"    the key of the name, under "%06d" of the uid (7 bytes with the
 *             NUL; several users may share a uid)
 *   ".smb"    the user's smbpasswd line, under the key of its name
 *   ".mail"   the user's line of "/etc/mail", name="address"
 *   ".shadow" the user's shadow line
 * The key of a name is its Unicode upper-cased form (VLIBUnicodeUTF8StrUpper)
 * stored with its NUL, so names are told apart without regard to case. Lines
 * are stored without their newline and with a NUL. The shadow and smbpasswd
 * caches hold password hashes and are readable by their owner only.
 *
 * A name that holds a backslash (DOMAIN\user) is a domain account: it has a
 * ".name" record "%s:x:-1:-1:::" and nothing else, and is never written to
 * the account files.
 *
 * Records handed out (VALTUSER, VALTPASSWD, VALTSHADOW) are one block each,
 * header then strings, grown and reused across calls and freed by the caller
 * (VALTUserFree for a VALTUSER, free() for the other two). Every text field
 * of a record is a valid string ("" when the source had none).
 *
 * None of these functions takes the account lock: callers hold it
 * (valt/lock.h), shared to read and exclusive to change or dump. Builds of the
 * cache take a lock of their own ("/tmp/lock/lock_userdb_build"). Failures
 * return -1 (0 for the existence test) and record their code in the error
 * state (valt/error.h).
 *
 * The dump writes the database's local users back into the four account
 * files in ascending uid order, through temporary files beside them
 * ("<file>.tmp") that get the live file's owner and mode (0600 root for the
 * shadow and smbpasswd files when they are missing), are written, flushed and
 * synced in full before any of them is renamed over a live file, and are
 * removed again when anything fails before the renames. */
#ifndef VALT_USER_H_
#define VALT_USER_H_

#include <valt/base.h>
#include <valt/db.h>
#include <valt/hash.h>
#include <valt/list.h>

/* VALTUSER.type */
#define VALT_USER_TYPE_LOCAL 1
#define VALT_USER_TYPE_DOMAIN 2

typedef struct VALTUSER {
  char* szName;   /* the name as stored (its own case) */
  char* szPasswd; /* the shadow password field ("" for a domain user) */
  int uid;
  int gid;
  char* szGecos; /* the description, decoded */
  char* szHome;
  char* szShell;
  int expire;   /* shadow expire day (0 when empty); -1 for a domain user */
  char* szMail; /* the mail address; "" when none */
  int type;     /* VALT_USER_TYPE_* */
  int cbAlloc;  /* size of the whole block; 0 for a record its caller filled */
} VALTUSER, *PVALTUSER;

/* A passwd line split into its fields. */
typedef struct VALTPASSWD {
  char* szName;
  char* szPasswd;
  int uid;
  int gid;
  char* szGecos;
  char* szHome;
  char* szShell;
} VALTPASSWD;

/* A shadow line split into its fields; an empty number reads as 0. */
typedef struct VALTSHADOW {
  char* szName;
  char* szPasswd;
  int lastchg;
  int min;
  int max;
  int warn;
  int inact;
  int expire;
  int flag;
} VALTSHADOW;

/* The open user database: its five files. */
typedef struct VALTUSERDB {
  VALTBDB* pPWDName;
  VALTBDB* pPWDUID;
  VALTBDB* pPWDSMB;
  VALTBDB* pPWDMail;
  VALTBDB* pPWDShadow;
} VALTUSERDB, *PVALTUSERDB;

VALT_BEGIN_DECLS

/* Builds a user record in *ppUser (null: a new block; else a block of this
 * function to reuse, grown when needed). Texts may be null but for the name,
 * and must not lie inside the block being reused. The type follows from the
 * name. 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
VALT_API int VALTUserAlloc(PVALTUSER* ppUser, const char* szName, const char* szPasswd, int uid,
                           int gid, const char* szGecos, const char* szHome, const char* szShell,
                           int expire, const char* szMail) VALT_NOEXCEPT;
/* Frees a record of VALTUserAlloc; null is ignored. */
VALT_API void VALTUserFree(PVALTUSER pUser) VALT_NOEXCEPT;

/* Opens the five files szPrefix + suffix into *ppUserDb (null, or an open
 * database, closed once the new one is open). When any file was missing the
 * five are made afresh and built from the account files (a partial set is
 * never used; builds take their own exclusive lock in "/tmp/lock/", waiting a
 * bounded time): 1. 0 when all five existed. -1 (ERR_BAD_PARAMETER, the
 * database layer's code, the build's code; nothing left behind by a failed
 * build), *ppUserDb unchanged. */
VALT_API int VALTUserDBOpenFile(PVALTUSERDB* ppUserDb, const char* szPrefix) VALT_NOEXCEPT;
/* The live database ("/tmp/.db.user"), built when new, else checked
 * (VALTUserDBCheckAndRebuild; its failure hands out the database as opened).
 * Null when it cannot be opened. */
VALT_API PVALTUSERDB VALTUserDBOpen(void) VALT_NOEXCEPT;
/* Stores every line of the account files into the open database (passwd
 * lines also under "%06d" of their uid), imports the domain users when the
 * device is joined, and stores the files' times as sync times. 0, or -1:
 * ERR_BAD_PARAMETER, ERR_OPEN_FAILED (a missing account file), ERR_BAD_FORMAT
 * (a passwd line whose uid field is empty or no number), a store's code. A
 * failed domain import is logged, runs the event logger once and is passed
 * over. */
VALT_API int VALTUserDBBuild(PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* Stores each line of szPath that does not begin with '#' under the key of
 * its text before the first byte of szSep; lines without it are logged and
 * skipped. 0, or -1 (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, a store's code). */
VALT_API int UserDBGetLineBuild(VALTBDB* pDb, const char* szPath, const char* szSep) VALT_NOEXCEPT;
/* Stores "%s:x:-1:-1:::" for each user that "/usr/valt/bin/wbinfo -u" lists
 * (the name before a line's last ':'), then the import time, when the device
 * is joined to a domain; 0 at once when it is not. -1: ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED (wbinfo not started), ERR_DOMAIN_USERS (its error line). */
VALT_API int UserDBDomainBuild(VALTBDB* pDb) VALT_NOEXCEPT;
/* 0 when the caller's database is up to date. 1 when the account files
 * changed (or a sync time is missing) and the cache was rebuilt, or another
 * process had replaced it: *ppUserDb then holds the reopened live database,
 * the replaced files marked deprecated. -1 (ERR_BAD_PARAMETER, a stat code:
 * ERR_ACCESS_DENIED, ERR_OUT_OF_MEMORY, ERR_STAT_NOT_FOUND, ERR_STAT_FAILED;
 * a failed rebuild or reopen), *ppUserDb unchanged. */
VALT_API int VALTUserDBCheckAndRebuild(PVALTUSERDB* ppUserDb) VALT_NOEXCEPT;
/* Builds "/tmp/.db.user.tmp" afresh (leftovers removed first), closes it and
 * renames its five files over the live ones, marking the replaced ones
 * deprecated. 0, or -1: ERR_LOCK_FAILED, ERR_OPEN_FAILED (the build failed),
 * ERR_ACCESS_DENIED or ERR_RENAME_FAILED (the renames before it stay). */
VALT_API int VALTUserDBRebuild(void) VALT_NOEXCEPT;

/* Closes the database's open files and frees the handle; null is ignored. */
VALT_API void VALTUserDBClose(PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* 1 when the key (cbKey bytes of text, without its NUL) names a user; with
 * szName (cbName bytes) its stored name is copied there. 0 otherwise:
 * ERR_USER_NOT_FOUND, ERR_BAD_FORMAT (a stored line without ':'), or no code
 * when the name does not fit (szName is then ""). */
VALT_API int VALTUserDBCheckExists(PVALTUSERDB pUserDb, const char* szKey, int cbKey, char* szName,
                                   int cbName) VALT_NOEXCEPT;
/* Reads the user of the key into *ppUser (as VALTUserAlloc takes it). 0, or
 * -1: ERR_USER_NOT_FOUND; ERR_NOT_FOUND for a local user without a shadow
 * record; ERR_BAD_FORMAT or ERR_BAD_USER_NAME for a damaged stored line. */
VALT_API int VALTUserDBGet(PVALTUSERDB pUserDb, const char* szKey, PVALTUSER* ppUser) VALT_NOEXCEPT;
/* Splits a passwd line of 7 ':'-separated fields into *ppPasswd, a block of
 * *pcbAlloc bytes (null and 0 for a new one). 0, or -1 (ERR_BAD_FORMAT,
 * ERR_BAD_USER_NAME for an empty name). */
VALT_API int VALTUserDBUnpack(const char* szLine, VALTPASSWD** ppPasswd,
                              int* pcbAlloc) VALT_NOEXCEPT;
/* The same for a shadow line of 9 fields. */
VALT_API int VALTUserDBShadowUnpack(const char* szLine, VALTSHADOW** ppShadow,
                                    int* pcbAlloc) VALT_NOEXCEPT;
/* The first uid from 1024 to 3072 without a user, starting after the highest
 * uid in use and wrapping to 1024. -1 when none is free (ERR_NO_FREE_UID) or
 * the uid index cannot be read (ERR_DB_END when it is empty). */
VALT_API int VALTUserGetFreeUid(PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* 1 unless the defaults' "guestsupport" is exactly "no"; read once per
 * process. Guest support keeps uid 1025 listed and not deletable. */
VALT_API int UserIsGuestSupport(void) VALT_NOEXCEPT;

/* Writes the database's local users into the four account files and
 * "/etc/curUID.conf" (UID=the highest uid), then stores the files' new times
 * as the database's sync times. 0, or -1: nothing replaced when a temporary
 * file cannot be made or written (ERR_OPEN_FAILED, ERR_WRITE_FAILED,
 * ERR_DISK_FULL) or the uid index cannot be read; ERR_RENAME_FAILED with the
 * files renamed before the failure replaced. */
VALT_API int VALTUserDBDump(PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* Renames each existing temporary account file over its live file (smbpasswd,
 * shadow, passwd, mail) and syncs their directories. 0, or -1 with
 * ERR_RENAME_FAILED at the first failed rename (those before it stay), or
 * ERR_WRITE_FAILED when a directory cannot be synced. */
VALT_API int USERIRenameTmpFiles(void) VALT_NOEXCEPT;
/* Removes the temporary account files that exist. 0, or -1 with
 * ERR_REMOVE_FAILED when any removal failed (the others are still tried). */
VALT_API int USERIRemoveTmpFiles(void) VALT_NOEXCEPT;

/* 1 when the text is a valid local user's name: 1 to 64 characters of ASCII
 * letters, digits, '.', '-', '_', blanks and UTF-8 sequences, not beginning
 * with '-' or a blank, not ending with a blank. 0 otherwise. */
VALT_API int VALTUserIsValidName(const char* szName) VALT_NOEXCEPT;
/* 1 when the text holds "$1$" and the text from there on is longer than 12
 * characters; 0 otherwise (ERR_BAD_PARAMETER for null). */
VALT_API int VALTUserIsPasswdMD5Encrypt(const char* szPasswd) VALT_NOEXCEPT;
/* The salt character of |n| mod 64: '0'-'9', 'A'-'Z', 'a'-'z', '.', '/'. */
VALT_API char UserRandSaltChar(int n) VALT_NOEXCEPT;
/* The MD5-crypt ("$1$") hash of the password: szSalt "" takes a new salt, an
 * MD5-crypt text its salt, any other text is the salt (settings cut to 31
 * characters). The hash lies in crypt()'s static buffer, valid until the next
 * crypt() call. Null: ERR_BAD_PARAMETER (null texts, or a salt or password
 * that crypt() refuses). */
VALT_API char* SzSDKIWrapMD5Encrypt(const char* szPasswd, const char* szSalt) VALT_NOEXCEPT;

/* Removes the local user of the key (upper-cased, see above) from the five
 * files, with only its own uid index record. Users of uid 1024 and below
 * (1025 with guest support) are kept: ERR_USER_NOT_DELETABLE. 0, or -1:
 * ERR_BAD_PARAMETER, ERR_USER_NOT_FOUND, the database layer's code (the
 * removals made before stay done); a domain key is refused without a code. */
VALT_API int VALTUserDBDelete(PVALTUSERDB pUserDb, const char* szKey) VALT_NOEXCEPT;
/* Writes the user's passwd line "name:x:uid:gid:gecos:home:shell" (null
 * texts as "") into *pszLine, a buffer of *pcbAlloc bytes (null for a new
 * one), grown when needed. The line's length + 1, or -1 (ERR_BAD_PARAMETER,
 * ERR_BAD_USER_NAME for a null or empty name, ERR_OUT_OF_MEMORY). */
VALT_API int VALTUserDBPack(PVALTUSER pUser, char** pszLine, int* pcbAlloc) VALT_NOEXCEPT;
/* Adds the user (szOldKey null) or replaces the user of szOldKey (its
 * upper-cased name, cbOldKey bytes without the NUL) under the new record's
 * name, in all five files: the passwd line, the uid record, the mail line
 * (when the address is not empty), the shadow line with today's day count and
 * an MD5-crypt hash (the stored one when szPasswd equals it, else made from
 * the clear text, keeping the old salt) and the smbpasswd line with its LM and
 * NT hashes (the old ones, or 32 'X' without an old line, when the password
 * did not change). Null home, shell and password are set in the record to
 * "/nonexist", "/bin/csh" and "". A kept user (see VALTUserDBDelete) may be
 * changed but not renamed (ERR_USER_NOT_DELETABLE) nor given another uid
 * (ERR_BAD_PARAMETER). When a store fails the old records are put back (or
 * else the sync times are invalidated, so the next open rebuilds). A text
 * that would leave its line or field in the account files is refused before
 * anything is stored (ERR_BAD_PARAMETER): a line break in any, ':' in the home
 * or shell, '"' in the mail address. 0, or -1: ERR_BAD_PARAMETER,
 * ERR_BAD_USER_NAME, ERR_USER_NOT_FOUND, ERR_USER_EXISTS (also a rename onto
 * another user), ERR_BAD_FORMAT (an old smbpasswd line not of 7 fields), a
 * store's or the hash's code. */
VALT_API int VALTUserDBSet(PVALTUSERDB pUserDb, const char* szOldKey, int cbOldKey,
                           PVALTUSER pUser) VALT_NOEXCEPT;

/* ---- The user calls (they take the locks themselves) --------------------- */

struct VALTGROUPDB; /* valt/group.h */

/* VALTUserTotalNum and VALTUserEnum kinds, OR-ed. */
#define VALT_USER_ENUM_LOCAL 1
#define VALT_USER_ENUM_DOMAIN 2
#define VALT_USER_ENUM_SHARE_DOMAIN 4 /* domain users named in the shares' write lists */

/* Reads the user of the name (any case) into *ppUser (null, or a block of
 * this module to reuse). 0, or -1: ERR_BAD_PARAMETER, ERR_LOCK_FAILED,
 * ERR_OPEN_FAILED, ERR_USER_NOT_FOUND, ERR_UNLOCK_FAILED. */
VALT_API int VALTUserGet(const char* szName, PVALTUSER* ppUser) VALT_NOEXCEPT;
/* Copies the user's stored LM and NT hash texts into szLM and szNT (both
 * sizes must be 33). 0, or -1 (as VALTUserGet; ERR_BAD_FORMAT for a stored
 * line not of 7 fields). */
VALT_API int VALTUserGetSmbPasswd(const char* szName, char* szLM, int cbLM, char* szNT,
                                  int cbNT) VALT_NOEXCEPT;
/* The defaults' "maxaccounts" minus the number of local and domain users; 0
 * when the defaults hold no value; -1. */
VALT_API int VALTUserGetRemainNum(void) VALT_NOEXCEPT;
/* Adds (szOldName null) or changes one user: VALTUserSetMulti with a batch
 * of one. 0, or -1 (never above 0). */
VALT_API int VALTUserSet(const char* szOldName, PVALTUSER pUser) VALT_NOEXCEPT;
/* Adds new users (a null old name) and changes or renames existing ones
 * (the old name given) as one batch under lock_pw, lock_gr and lock_smb,
 * then rewrites the account files and brings into step what names the
 * users: share lists and smb.conf, group members, the admin's web password,
 * the AFP guest login, the smmsp group and the net-backup accounts; it also
 * signals the download scheduler. The records are changed in place (a uid
 * or gid of -1 is replaced, null texts filled). Entries that fail are logged
 * and passed over; so are, before anything of them changes, entries whose
 * texts would leave their lines (ERR_BAD_PARAMETER; see VALTUserDBSet) and
 * changes of "admin" whose new clear password would not stay the rest of its
 * line "admin:<password>" of 256 bytes in the web server's password file (a
 * line break, or 250 characters and more). The later steps only log their
 * failures. 0 when cUser is
 * 0 or at least one entry was written and the account files rewritten; -1
 * (never above 0): ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_LOCK_FAILED,
 * ERR_OPEN_FAILED, no entry written (the last entry's code), the dump's code
 * (the cache then forgets the batch), ERR_UNLOCK_FAILED. */
VALT_API int VALTUserSetMulti(const char* const* ppszOldName, PVALTUSER* ppUser,
                              int cUser) VALT_NOEXCEPT;
/* Carries the renames of a rename map (key: the upper-cased old name, value:
 * the new name) into the invalid-users, write and read lists of every share,
 * then rewrites the Samba configuration. The caller holds lock_smb
 * exclusive. 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED,
 * the share database's codes; the shares changed before a failure are still
 * written). */
VALT_API int VALTUserModifySmbConf(const VLIBSZHASH* pRenameMap) VALT_NOEXCEPT;
/* Carries the renames of a rename map into the members of the groups of gid
 * 65536 and above, the domain groups and "users", then rewrites the group
 * files. The caller holds lock_pw and lock_gr exclusive. 0, or -1 (as
 * VALTUserModifySmbConf, with the group database's codes). */
VALT_API int VALTUserModifyGroup(const VLIBSZHASH* pRenameMap) VALT_NOEXCEPT;
/* Stores, for each of cUser users, the password field, LM and NT texts given
 * (as the account files keep them, nothing hashed here), then rewrites the
 * account files. Entries without a record, name or text, and users without
 * both a shadow and a Samba line, are passed over. Every entry is checked
 * before anything is stored, and a failed store or dump puts the old lines
 * back: a failure changes nothing. 0, or -1 (also when no user could be
 * changed; ERR_BAD_PARAMETER for a text holding ':' or a line break, or an
 * LM or NT text other than 32 hexadecimal digits, 32 'X' or "NO PASSWORD"
 * and 21 'X'). */
VALT_API int VALTUserSetPasswd(PVALTUSER* ppUser, const char* const* ppszPasswd,
                               const char* const* ppszLM, const char* const* ppszNT,
                               int cUser) VALT_NOEXCEPT;
/* The number of users of the kinds in mask (VALT_USER_ENUM_*, with LOCAL or
 * DOMAIN among them), each name once; -1. */
VALT_API int VALTUserTotalNum(int mask) VALT_NOEXCEPT;
/* Reads the user of the uid into *ppUser (as VALTUserGet). 0, or -1. */
VALT_API int VALTUserGetByUid(int uid, PVALTUSER* ppUser) VALT_NOEXCEPT;
/* Resolves the null-terminated array of names to the users that exist (in
 * their stored spelling, each once, "nobody" dropped; domain names only on a
 * domain member) and writes them joined by ',' into *pszList, a buffer of
 * *pcbAlloc bytes (null and 0 for a new one) that the caller frees. Opens
 * the user database itself; an '@' item fails (ERR_BAD_FORMAT). 0, or -1. */
VALT_API int VALTUserGetValidUserList(const char* const* ppszName, char** pszList,
                                      int* pcbAlloc) VALT_NOEXCEPT;
/* The same for a comma list of names, against the caller's open databases;
 * '@' items name groups and need pGroupDb. 0, or -1. */
VALT_API int VALTUserGetValidUserList2(const char* szList, char** pszList, int* pcbAlloc,
                                       struct VALTGROUPDB* pGroupDb,
                                       PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* The worker of both lists. 0, or -1. */
VALT_API int UserIGetValidUserList(const char* const* ppszName, char** pszList, int* pcbAlloc,
                                   struct VALTGROUPDB* pGroupDb,
                                   PVALTUSERDB pUserDb) VALT_NOEXCEPT;
/* Rewrites a comma list of user names through the rename map (key: the
 * upper-cased old name, value: the new name). 1 rewritten, 0 unchanged; in
 * both cases *pszOut is a block of its own of *pcbOut bytes that the caller
 * frees (null and 0 on entry, or an earlier output to reuse). -1. */
VALT_API int UserModifyListConfig(const char* szList, char** pszOut, int* pcbOut,
                                  const VLIBSZHASH* pRenameMap) VALT_NOEXCEPT;
/* Appends the names of the users of the kinds in flags (VALT_USER_ENUM_*)
 * to *ppList (an allocated list). The number of names added, or -1. */
VALT_API int VALTUserEnum(PVLIBSZLIST* ppList, int flags) VALT_NOEXCEPT;
/* Appends the domain users that the shares' write lists name (directly or
 * through groups), each once. The number added, or -1. */
VALT_API int VALTUserPushDUserUsed(PVLIBSZLIST* ppList) VALT_NOEXCEPT;
/* Appends a domain user's name not yet in *ppHash to *ppList and the hash.
 * 1 added; 0 not a domain user or already there; -1. */
VALT_API int UserPushDomainUser(const char* szName, PVLIBSZLIST* ppList,
                                PVLIBSZHASH* ppHash) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_USER_H_ */
