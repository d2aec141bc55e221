#include "unicode/work_buffers.h"

#include <unicode/ustring.h>
#include <valt/unicode.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/handle.h"
#include "internal/fail.h"

namespace valt {

namespace {

// A block of `units` UTF-16 units, or null when the count is beyond what ICU
// can address or the allocation fails.
Utf16Block AllocUnits(size_t units) {
  if (units > static_cast<size_t>(INT32_MAX)) return nullptr;
  return Utf16Block(static_cast<UChar*>(std::malloc(units * sizeof(UChar))));
}

}  // namespace

int Utf8ToUtf16(const char* text, const char* unit, Utf16Block* out) {
  const size_t bytes = std::strlen(text);
  // Every UTF-8 byte yields at most one UTF-16 unit.
  if (bytes > (INT32_MAX - 1) / 2) return Fail(ERR_UNICODE, unit, __LINE__);
  const int32_t capacity = static_cast<int32_t>(2 * bytes + 1);
  Utf16Block block = AllocUnits(capacity);
  if (!block) return Fail(ERR_OUT_OF_MEMORY, unit, __LINE__);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(block.get(), capacity, &length, text, -1, &status);
  if (U_FAILURE(status)) return Fail(ERR_UNICODE, unit, __LINE__);
  *out = std::move(block);
  return length;
}

int UpperUtf16(const UChar* text, int length, const char* unit, Utf16Block* out) {
  if (length > (INT32_MAX - 1) / 2) return Fail(ERR_UNICODE, unit, __LINE__);
  const int capacity = 2 * length + 1;
  Utf16Block block = AllocUnits(capacity);
  if (!block) return Fail(ERR_OUT_OF_MEMORY, unit, __LINE__);
  // Reallocated or not, the block is ours again.
  const int upper_length = VLIBUnicodeUTF16StrUpper(text, Lend(block), capacity);
  if (upper_length < 0) return -1;
  *out = std::move(block);
  return upper_length;
}

int PutResult(const char* result, int length, char* dst, int size) {
  if (size == 0) return length;
  if (length < size) {
    const size_t kept = strnlen(result, length);
    std::memcpy(dst, result, kept);
    dst[kept] = '\0';
  } else {
    dst[0] = '\0';
  }
  return length;
}

}  // namespace valt
