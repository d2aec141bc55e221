/* Key/value configuration files and line files.
 *
 * Files are texts of lines ended by LF; the last line may lack its LF. A line
 * whose first byte is '#' or ';' is a comment: it never holds a key and never
 * matches a pattern. A key is the text before a line's first '=', blanks and
 * one pair of double quotes trimmed, compared byte for byte; a value is the
 * rest of the line, trimmed the same way.
 *
 * Every change replaces the file: the new content is written into a
 * temporary file "<path>.XXXXXX" beside it, flushed, synced, given the old
 * file's owner, group and mode, and renamed over the path, so readers see the
 * old or the new file, never a mixture. A failure leaves the old file as it
 * was and removes the temporary file, except after a failed rename, which
 * leaves it. A missing file (and only a missing one) is created by the
 * setters, with mode 0666 less the umask; a file that exists but cannot be
 * opened is never emptied. A line added after a last line that lacks its LF
 * gets that LF first. Keys, values and new lines holding a line break (LF
 * or CR) are refused, and so are empty keys, keys holding '=' and, for a
 * format that writes the value inside double quotes, a value holding '"'.
 *
 * Only a regular file (or a symbolic link to one) is read or changed, and its
 * open never waits: a directory, FIFO, socket or device at the path is a file
 * that cannot be opened (ERR_OPEN_FAILED), and is left as it is.
 *
 * Results: -1 (or 0 for a getter or test that finds nothing) after a code has
 * been recorded in the error state (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY,
 * ERR_OPEN_FAILED, ERR_BUFFER_TOO_SMALL, ERR_NOT_FOUND, ERR_STAT_FAILED,
 * ERR_READ_FAILED, ERR_WRITE_FAILED or ERR_RENAME_FAILED). A file that could
 * not be read to its end is never taken for one that lacks the key or line:
 * that is ERR_READ_FAILED, or ERR_WRITE_FAILED for the key/value setters.
 * Lengths returned for text copied into a caller's buffer count its
 * terminating NUL. No
 * locking inside: callers that need exclusion take a lock file around the
 * call. */
#ifndef VALT_FILE_H_
#define VALT_FILE_H_

#include <valt/base.h>
#include <valt/hash.h>

/* Flags of the line operations. */
#define VLIB_FILE_LAST 0x1     /* the last matching line instead of the first */
#define VLIB_FILE_PREFIX 0x2   /* the line begins with the pattern */
#define VLIB_FILE_SUFFIX 0x4   /* the line ends (before its LF) with the pattern */
#define VLIB_FILE_AFTER 0x200  /* insert after the match; without a pattern, at the end */
#define VLIB_FILE_NOCASE 0x400 /* compare after Unicode upper-casing */

VALT_BEGIN_DECLS

/* Key/value files. */

/* 1 when the line (not a comment) holds the key, else 0. Cuts the line: a NUL
 * is written over every '=' in front of its key text and over the one behind
 * it. */
VALT_API int VLIBFileLineKeyMatch(char* szLine, const char* szKey) VALT_NOEXCEPT;
/* Copies the key's value into szValue (cbValue bytes; a null szValue with
 * cbValue 0 only measures). fFlags bit 0: the last line of the key instead of
 * the first. Returns the value's length + 1; 0 (ERR_NOT_FOUND) when the key or
 * its value is absent; -1. */
VALT_API int VLIBFileGetKeyValue(const char* szPath, const char* szKey, char* szValue, int cbValue,
                                 int fFlags) VALT_NOEXCEPT;
/* Sets the key: its first line is rewritten with szFormat (two "%s": the
 * line's key text and the value; null means "%s=%s\n"), its later lines are
 * dropped, and a missing key is appended. Returns 1, or -1. */
VALT_API int VLIBFileSetKeyValue(const char* szPath, const char* szKey, const char* szValue,
                                 const char* szFormat) VALT_NOEXCEPT;
/* Removes every line of the key. Returns the number removed; 0
 * (ERR_NOT_FOUND) when there is none; -1 (nothing recorded when the file cannot
 * be opened). */
VALT_API int VLIBFileRemoveKey(const char* szPath, const char* szKey) VALT_NOEXCEPT;

/* Line files. */

/* 1 when the line (not a comment) matches the pattern under the flags
 * (VLIB_FILE_PREFIX, VLIB_FILE_SUFFIX, VLIB_FILE_NOCASE), else 0. */
VALT_API int VLIBFileLineMatch(const char* szLine, const char* szPattern, int fFlags) VALT_NOEXCEPT;
/* Copies the first (VLIB_FILE_LAST: last) matching line without its LF into
 * szBuf. Returns its length + 1; 0 (ERR_NOT_FOUND) when none matches; -1 (a
 * buffer too small is left all zeros). */
VALT_API int VLIBFileGetLine(const char* szPath, const char* szPattern, char* szBuf, int cbBuf,
                             int fFlags) VALT_NOEXCEPT;
/* Inserts szLine before the matching line (VLIB_FILE_AFTER: after it), or,
 * without a pattern, as the first line (VLIB_FILE_AFTER: appended in place).
 * A missing file is created holding the line. Returns 1; 0 (ERR_NOT_FOUND)
 * when the pattern matches no line; -1. */
VALT_API int VLIBFileAddLine(const char* szPath, const char* szPattern, const char* szLine,
                             int fFlags) VALT_NOEXCEPT;
/* Replaces the first (VLIB_FILE_LAST: last) matching line by szLine, or
 * deletes it when szLine is null. A missing file is created holding szLine
 * (empty for a delete). Returns 1; 0 (ERR_NOT_FOUND) when none matches; -1. */
VALT_API int VLIBFileSetLine(const char* szPath, const char* szPattern, const char* szLine,
                             int fFlags) VALT_NOEXCEPT;
/* Replaces every occurrence of szFind (not empty) by szReplace, line by line,
 * without overlaps. Returns the count; 0 (ERR_NOT_FOUND) when there is none,
 * the file untouched; -1. */
VALT_API int VLIBFileReplaceSubStr(const char* szPath, const char* szFind, const char* szReplace) VALT_NOEXCEPT;
/* unlink(2)'s result; records nothing. */
VALT_API int VLIBFileUnlink(const char* szPath) VALT_NOEXCEPT;
/* Writes szPath followed by "<pid>-<counter>" into szBuf (cbBuf bytes), the
 * counter counting this process's calls from 0. Returns 0, or -1 (a null
 * argument, a negative size, or a name that does not fit: szBuf is then all
 * zeros); records nothing. */
VALT_API int FileMakeTmpName(const char* szPath, char* szBuf, int cbBuf) VALT_NOEXCEPT;

/* Ini-style sections. */

/* Reads the key = value lines of the first section [szSection] into the hash
 * (*ppHash may be replaced by a grown block; later keys win). Returns the
 * hash's entry count afterwards (unchanged when the section is absent); -1. */
VALT_API int VLIBFileGetSection(const char* szPath, const char* szSection, PVLIBSZHASH* ppHash) VALT_NOEXCEPT;
/* 1 when the line of cbLine bytes is "[" szSection "]" followed by white space
 * only; 0; -1 for a null argument. */
VALT_API int VLIBFileMatchSection(const char* szLine, int cbLine, const char* szSection) VALT_NOEXCEPT;
/* 1 when the line of cbLine bytes begins with '[' and its last byte that is
 * not white space is a ']' after it; else 0. */
VALT_API int FileIsSectionLine(const char* szLine, int cbLine) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_FILE_H_ */
