// Upper-casing of a UTF-8 text into a caller's buffer.
#include <unicode/ustring.h>
#include <valt/unicode.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "unicode/work_buffers.h"

namespace {

constexpr char kUnit[] = "unicode_utf8str_upper";

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeUTF8StrUpper(const char* szSrc, char* szDst, int cbDst) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr || cbDst < 0 || (szDst == nullptr && cbDst > 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    // An empty text skips every conversion: it writes only a terminator, and only when there is
    // room for one.
    if (szSrc[0] == '\0') {
      if (cbDst > 0) szDst[0] = '\0';
      return 0;
    }
    valt::Utf16Block text;
    const int length = valt::Utf8ToUtf16(szSrc, kUnit, &text);
    if (length < 0) return -1;
    valt::Utf16Block upper;
    const int upper_length = valt::UpperUtf16(text.get(), length, kUnit, &upper);
    if (upper_length < 0) return -1;
    // A UTF-16 unit never takes more than 3 UTF-8 bytes; 6 per unit is ample.
    if (upper_length > (INT32_MAX - 1) / 6) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    // For example, 2 upper-cased units give 6 * 2 + 1 = 13 bytes, which includes the terminator's
    // byte.
    const int32_t capacity = 6 * upper_length + 1;
    std::unique_ptr<char[], valt::FreeDeleter> utf8(static_cast<char*>(std::malloc(capacity)));
    if (!utf8) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf8_length = 0;
    // Length -1 reads the upper-cased text up to its terminator. utf8_length receives the byte
    // count without that terminator.
    u_strToUTF8(utf8.get(), capacity, &utf8_length, upper.get(), -1, &status);
    if (U_FAILURE(status)) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    // Hands the bytes and their count to the same copy step the code-page conversion uses for the
    // caller's buffer.
    return valt::PutResult(utf8.get(), utf8_length, szDst, cbDst);
  });
}

}  // extern "C"
