/* The device's own settings in the live configuration "/etc/valtinfo.conf".
 *
 * Writers take the configuration lock (VALT_LOCK_VALTINFO, exclusive, waiting
 * up to 5 seconds) around their change, so that they never collide with the
 * other locked writers of that file; readers take no lock. Failures return -1
 * and record their code in the error state (valt/error.h). */
#ifndef VALT_CONF_H_
#define VALT_CONF_H_

#include <valt/base.h>

/* Kinds of code-page setting and their keys in "/etc/valtinfo.conf". */
#define VALT_CODEPAGE_SMB 1           /* "codepage" */
#define VALT_CODEPAGE_APPLE 4         /* "codepage_apple" */
#define VALT_CODEPAGE_MEDIASERVICE 32 /* "codepage_mediaservice" */

VALT_BEGIN_DECLS

/* Sets the key to the value in "/etc/valtinfo.conf" (as key="value") under the
 * configuration lock. 0, or -1: ERR_BAD_PARAMETER (also, before the lock, a
 * key or value with a line break, a key with '=' and a value with '"'), the
 * lock's code (the file is left as it was), the setter's code, or the
 * release's code. The lock is never left held. */
VALT_API int VALTINFOSetKeyValue(const char* szKey, const char* szValue) VALT_NOEXCEPT;

/* Turns the code-page setting of the kind into the index of its converter
 * (the VLIBUnicodeOpenConvertor index; 0 is UTF-8). 1 with the index in
 * *piCodePage, or -1 with ERR_BAD_PARAMETER (null out-argument, unknown kind),
 * the reader's code (key missing, empty, 32 characters or more, file
 * unreadable) or ERR_NOT_FOUND (a value that names no code page); the
 * out-argument is left as it was on every failure. */
VALT_API int VALTConfGetCodePage(int fKind, int* piCodePage) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_CONF_H_ */
