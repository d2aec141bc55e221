/* String helpers on NUL-terminated byte strings.
 *
 * Every test is made on single bytes, so UTF-8 passes through unchanged.
 * Blanks, for trimming, are TAB, LF, CR and space. A destination size counts
 * the terminating NUL. Numeric results are a length or count (0 or more), 1 or
 * 0 for the replacement, or -1 after a code has been recorded in the error
 * state (ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL or ERR_OUT_OF_MEMORY).
 * Splitters push copies of their tokens into a caller's list (the address of a
 * list pointer that already points to an allocated list); a failed push
 * leaves the tokens pushed before it in the list. */
#ifndef VALT_STRING_H_
#define VALT_STRING_H_

#include <valt/base.h>
#include <valt/list.h>

VALT_BEGIN_DECLS

/* Drops leading and trailing blanks, then one pair of enclosing double quotes.
 * In place when szDst is null or equal to szSrc; a separate szDst must hold
 * the result and must not overlap the source. Returns the trimmed length. */
VALT_API int VLIBStrTrimSpace(char* szSrc, char* szDst) VALT_NOEXCEPT;

/* Replaces the first occurrence of szFind by szReplace, into szDst (which must
 * not overlap the source) or in place when szDst is null. cbSize is the size
 * of the buffer that receives the result; it must hold the result whether or
 * not szFind occurs. Returns 1 replaced, 0 not found (nothing written). */
VALT_API int VLIBStrReplace(char* szSrc, const char* szFind, const char* szReplace, char* szDst,
                            int cbSize) VALT_NOEXCEPT;

/* Pushes every token of szSrc cut at any byte of szSep, empty ones included;
 * returns the number of tokens added. */
VALT_API int VLIBStrSep(const char* szSrc, const char* szSep, PVLIBSZLIST* ppList) VALT_NOEXCEPT;

/* Pushes the non-empty tokens of szSrc; returns the number added. */
VALT_API int VLIBStrTok(const char* szSrc, const char* szSep, PVLIBSZLIST* ppList) VALT_NOEXCEPT;

/* The next non-empty token behind the cursor, cut off with a NUL as strsep
 * does; null when the text is used up (the cursor is then null). Records
 * nothing. */
VALT_API char* StrSepNonEmpty(char** ppszCursor, const char* szSep) VALT_NOEXCEPT;

/* The colon escape that lets a free text sit inside a colon-separated record:
 * ':' is stored as ";," and ';' as ";;". */
/* Decodes into szDst, which must hold strlen(szSrc) + 1 bytes. A ';' followed
 * by another byte, or standing last, ends the text. Returns its length. */
VALT_API int VLIBStrDecodeColon(const char* szSrc, char* szDst, unsigned int cbDst) VALT_NOEXCEPT;
/* Encodes into szDst; returns the encoded length. When the result does not fit
 * the bytes written so far stay in szDst, unterminated. */
VALT_API int VLIBStrEncodeColon(const char* szSrc, char* szDst, int cbDst) VALT_NOEXCEPT;

/* Splits "key = value" at the first '=' and pushes the trimmed key, then the
 * trimmed value (which may be empty). A text without '=' fails after the key
 * has been pushed; an empty key fails before anything is pushed. Returns 0. */
VALT_API int VLIBStrSepPair(const char* szSrc, PVLIBSZLIST* ppList) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_STRING_H_ */
