/* Net-backup accounts of the rsync daemon, and the string cipher of their
 * secrets.
 *
 * The daemon admits the accounts named on the "auth users =" line of
 * "/etc/rsyncd.conf" and checks their passwords against the lines
 * "name:secret" of "/etc/rsyncd.secrets". The net-backup account names are
 * "root", "admin" and "rsync", compared without regard to case. A secret is
 * two parts joined by '|': the DES crypt text of the clear password with the
 * salt "wpeq" (VALTNetBkpCryptPass), and the password enciphered by
 * VALTStrCrypt into a zero-filled buffer of 769 bytes, in one line of Base64
 * of that whole buffer (SzBase64EncodeOneLine: the text stops at the first
 * group that begins with a zero byte, and its last group carries zero bytes
 * instead of '=' padding). The rsync client logs in with the whole secret as
 * its password.
 *
 * Each change of VALTNetBackupSetServerPasswd runs
 * "/usr/valt/etc/rc.d/S84rsyncd.sh stop", changes the two files and, once it
 * has stopped the daemon, always runs "... start" two seconds later, whether
 * the change worked or not. The auth users line is the first line whose text
 * after leading blanks is "auth users", optional blanks and '='; it is
 * written "auth users = " followed by the names joined by ',' without
 * blanks. When the last name leaves it, it becomes "auth users = ,": a
 * list with no names, which the daemon reads as "nobody may log in" (an empty
 * "auth users =" would open the module to everyone). Empty items are dropped
 * when the line is read. Other lines are left as they are. The secrets file
 * is created with mode 0640 before anything is written into it; whenever a
 * secret is added or changed the file gets mode 0640, owner 0 and group 25,
 * which the daemon needs (it refuses a secrets file that others can read).
 *
 * These functions report failures by their result and a system-log line
 * (LOG_ERR) only; they record no code in the error state (the file calls they
 * make record their own). The cipher and the net-backup changes use
 * process-global state: not reentrant, and not for two threads at once. */
#ifndef VALT_NETBKP_H_
#define VALT_NETBKP_H_

#include <valt/base.h>

VALT_BEGIN_DECLS

/* Enciphers szInput byte by byte into szOutput (cbOutput bytes): one byte out
 * for each byte in, then zero bytes to the end of the buffer. The same call on
 * the output deciphers it. Output bytes may be zero. cbOutput must be larger
 * than the input's length. Returns 0, or -1 (a null argument, a buffer too
 * small: the output is left untouched). */
VALT_API int VALTStrCrypt(const char* szInput, char* szOutput, int cbOutput) VALT_NOEXCEPT;

/* Sets up the cipher's tables; VALTStrCrypt does it at every call. */
VALT_API void VALTStrCryptInit(void) VALT_NOEXCEPT;

/* The DES crypt text (13 characters) of the clear password with the salt
 * "wpeq" into szBuf (cbBuf bytes, cleared first; the text is cut to fit).
 * Returns 0, or -1 (a null argument, a negative size, or a password that
 * crypt refuses, such as one of 512 bytes or more). */
VALT_API int VALTNetBkpCryptPass(const char* szPasswd, char* szBuf, int cbBuf) VALT_NOEXCEPT;

/* The secret of the account: the text after the ':' of the first line of
 * "/etc/rsyncd.secrets" whose name before its ':' is szName without regard
 * to case (the rule of the auth users list), into
 * szBuf (cbBuf bytes; cut to fit). Returns 0, or -1 (no such line). */
VALT_API int VALTNetBackupGetServerPasswd(const char* szName, char* szBuf, int cbBuf) VALT_NOEXCEPT;

/* 1 when szName is "root", "admin" or "rsync" without regard to case, else 0
 * (also for null). */
VALT_API int NetBackupIsAuthUser(const char* szName) VALT_NOEXCEPT;

/* One change of the net-backup accounts, by type: 1 (add) needs szNewName
 * and szSecret, 2 (rename and/or new secret) szOldName, szNewName and
 * szSecret, 3 (remove) szOldName; the others may be null. A new name must not
 * be empty nor hold a blank (a form feed and a vertical tab count as blanks),
 * ',', ':', a line break, a wildcard ('*', '?', '[') or a '\', nor begin with
 * '@' or '#' (the daemon reads those as rules, not names); a secret holds no
 * line break, and "name:secret" with its LF fits the 1023 bytes the daemon
 * reads as one line. Type 1 lists the name unless it is listed in the same
 * spelling (a spelling in another case is replaced by the new one, as type 2
 * would); type 2 puts the new name in the place of the old one (appends
 * it when the old one is not listed); type 3 takes the first listed old name
 * out. Secret lines are matched by name without regard to case, as the list
 * is: types 1 and 2 put the new line in place of the first line of the old or
 * the new name and drop any other line of either (or append it); type 3
 * deletes every line of the old name. A missing "secrets file =
 * /etc/rsyncd.secrets" line is appended to "/etc/rsyncd.conf". Returns 0, or
 * -1: bad arguments or an unknown type change nothing and never stop the
 * daemon; a failure after the auth users line was changed keeps that change. */
VALT_API int VALTNetBackupSetServerPasswd(const char* szOldName, const char* szNewName,
                                          const char* szSecret, int type) VALT_NOEXCEPT;

/* Deletes every line of "/etc/rsyncd.secrets" whose name before its ':' is
 * szName without regard to case; the file keeps its owner and mode. Returns 0 (also when there is
 * no such line), or -1 (null name, the file missing or unreadable). */
VALT_API int NetBackupDelSecret(const char* szName) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_NETBKP_H_ */
