/* Unicode case mapping, case-insensitive comparison and code-page conversion.
 *
 * Texts are UTF-8 and NUL-terminated; inside, the functions work on ICU's
 * UTF-16 with the process's locale (always ICU's root locale). The collator and
 * the converters are opened once per process, on first use, and never closed.
 * Functions that fill a caller's buffer follow one rule: a size of 0 only
 * measures; a result shorter than the size is copied with its NUL; a result of
 * the size or longer leaves the empty text. They return the result's whole
 * length either way and record nothing for it, so a caller compares the
 * result with its buffer size. Failures return -1 (or null), and -2 for the
 * comparison, after a code has been recorded in the error state
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_UNICODE, ERR_OPEN_FAILED or
 * ERR_NOT_FOUND). Not thread-safe: the device's programs are single-threaded. */
#ifndef VALT_UNICODE_H_
#define VALT_UNICODE_H_

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/utypes.h>
#include <valt/base.h>

/* Code-page indexes (as the device's code-page settings map to them): 0 is
 * UTF-8, which is not converted; the last one is UTF-16. */
#define VLIB_UNICODE_CP_UTF8 0
#define VLIB_UNICODE_CP_UTF16 33
#define VLIB_UNICODE_CP_COUNT 34

VALT_BEGIN_DECLS

/* Compares two texts without regard to case: both are upper-cased, then
 * collated in the root order. Returns -1, 0 or 1; -2 on error, which a
 * comparator that looks only at the sign takes for "less". */
VALT_API int VLIBUnicodeUTF8StrCaseCmp(const char* szStr1, const char* szStr2) VALT_NOEXCEPT;

/* Upper-cases a UTF-8 text into szDst (cbDst bytes; null when cbDst is 0).
 * Returns the upper-cased length in bytes, without the NUL, or -1. */
VALT_API int VLIBUnicodeUTF8StrUpper(const char* szSrc, char* szDst, int cbDst) VALT_NOEXCEPT;

/* Upper-cases a UTF-16 text into the malloc'ed block *ppDst of cDst units
 * (more than 0); the block is reallocated when the result needs more room,
 * and the result is always terminated. Returns its length in units, or -1. */
VALT_API int VLIBUnicodeUTF16StrUpper(const UChar* pSrc, UChar** ppDst, int cDst) VALT_NOEXCEPT;

/* Number of Unicode characters of a UTF-8 text, or -1. */
VALT_API int VLIBUnicodeUTF8StrCountChar(const char* szSrc) VALT_NOEXCEPT;

/* The process's collator for its locale, or null. */
VALT_API UCollator* VLIBUnicodeOpenCollator(void) VALT_NOEXCEPT;

/* Points *pszLocale at the process's locale id and checks it against the
 * supported ids: the first time, or whenever fCheck is not 0. Returns 1, or -1
 * when the id is not supported. */
VALT_API int VLIBUnicodeGetLocale(int fCheck, const char** pszLocale) VALT_NOEXCEPT;

/* The converter of a code-page index (0 to 33), opened on first use, or null. */
VALT_API UConverter* VLIBUnicodeOpenConvertor(int iCodePage) VALT_NOEXCEPT;

/* Converts a UTF-8 text into the code page of iCodePage, into szDst (cbDst
 * bytes; null when cbDst is 0); index 0 copies the text unchanged. The
 * destination receives the converted bytes up to the first zero byte. Returns
 * the converted length in bytes, or -1. */
VALT_API int VLIBUnicodeStrUTF8ToCP(int iCodePage, const char* szSrc, char* szDst, int cbDst) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_UNICODE_H_ */
