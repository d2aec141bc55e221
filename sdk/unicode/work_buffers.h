// Working buffers shared by the Unicode unit: UTF-8 in, UTF-16 inside, and the
// rule by which a result reaches a caller's buffer.
#ifndef VALT_SDK_UNICODE_WORK_BUFFERS_H_
#define VALT_SDK_UNICODE_WORK_BUFFERS_H_

#include <unicode/utypes.h>

#include <memory>

#include "base/fd.h"

namespace valt {

// A malloc'ed UTF-16 block, as VLIBUnicodeUTF16StrUpper may reallocate it.
using Utf16Block = std::unique_ptr<UChar[], FreeDeleter>;

// Converts a NUL-terminated UTF-8 text into a new terminated block of 2n + 1
// units. Returns its length in units, or -1 after recording ERR_OUT_OF_MEMORY
// or ERR_UNICODE (ill-formed UTF-8) for `unit`.
int Utf8ToUtf16(const char* text, const char* unit, Utf16Block* out);

// Upper-cases a terminated UTF-16 text of `length` units into a new block of
// 2m + 1 units (grown when the result needs more). Returns the result's length,
// or -1 after recording the failure.
int UpperUtf16(const UChar* text, int length, const char* unit, Utf16Block* out);

// Hands a NUL-terminated result of `length` bytes to a caller's buffer: a size
// of 0 only measures, a result shorter than the size is copied up to its first
// zero byte and terminated, anything longer leaves the empty text. Returns
// `length` in every case.
int PutResult(const char* result, int length, char* dst, int size);

}  // namespace valt

#endif  // VALT_SDK_UNICODE_WORK_BUFFERS_H_
