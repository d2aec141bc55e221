// Upper-casing of a UTF-16 text into a block that grows when it must.
#include <unicode/ustring.h>
#include <valt/unicode.h>

#include <cstdint>
#include <cstdlib>

#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "unicode_utf16str_upper";

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeUTF16StrUpper(const UChar* pSrc, UChar** ppDst, int cDst) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pSrc == nullptr || ppDst == nullptr || *ppDst == nullptr || cDst <= 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    const char* locale = nullptr;
    if (VLIBUnicodeGetLocale(0, &locale) < 0) return -1;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToUpper(*ppDst, cDst, pSrc, -1, locale, &status);
    // A result that exactly fills the block comes back without its terminator
    // and only a warning; callers need a terminated text, so it is grown too.
    const bool too_long =
        status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING;
    if (!too_long) {
      if (U_FAILURE(status)) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
      return length;
    }
    if (length >= INT32_MAX) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    void* grown = std::realloc(*ppDst, (static_cast<size_t>(length) + 1) * sizeof(UChar));
    if (grown == nullptr) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    *ppDst = static_cast<UChar*>(grown);
    status = U_ZERO_ERROR;
    const int32_t again = u_strToUpper(*ppDst, length + 1, pSrc, -1, locale, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || again != length) {
      return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    }
    return length;
  });
}

}  // extern "C"
