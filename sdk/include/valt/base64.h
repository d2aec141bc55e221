/* Base64 of one line: the standard alphabet ('A'-'Z', 'a'-'z', '0'-'9', '+',
 * '/'), '=' as padding, no line breaks.
 *
 * The unit records nothing in the error state: its functions report by their
 * result alone. The encoder returns its text in one static buffer of 2048
 * bytes that the next call overwrites: not reentrant, and the caller copies
 * the text before the next call and never frees it. */
#ifndef VALT_BASE64_H_
#define VALT_BASE64_H_

#include <valt/base.h>

/* Size of the encoder's static result buffer, its terminator included. */
#define VLIB_BASE64_RESULT_SIZE 2048

VALT_BEGIN_DECLS

/* Encodes groups of three bytes from the start of pInput up to cbInput bytes.
 * A zero byte at the start of a group ends the encoding, so a text stops at
 * its terminator; inside a group zero bytes are data. Returns the text, or
 * null for a null input and for an input whose text would not fit the buffer
 * (more than 1533 bytes are encoded). */
VALT_API char* SzBase64EncodeOneLine(const void* pInput, int cbInput) VALT_NOEXCEPT;

/* Decodes cchText characters of szText into pOutput. *pcbOutput holds the
 * output's capacity on entry (bytes beyond it are dropped) and the number of
 * bytes written on return; the output is not terminated. Returns 1 when the
 * whole text is valid Base64, else 0 (the bytes before the bad place have been
 * written and counted). */
VALT_API int Base64DecodeOneLine(const char* szText, unsigned int cchText, void* pOutput,
                                 unsigned int* pcbOutput) VALT_NOEXCEPT;

/* The alphabet character of a 6-bit value (taken modulo 64). */
VALT_API char Base64EncodeChar(int value) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_BASE64_H_ */
