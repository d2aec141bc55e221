// Conversion of a UTF-8 text into the code page of an index.
#include <valt/unicode.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "unicode/work_buffers.h"

namespace {

constexpr char kUnit[] = "unicode_str_utf8to_cp";

using ByteBlock = std::unique_ptr<char[], valt::FreeDeleter>;

// Converts into a new block of `capacity` bytes; the byte count, or -1 with
// `status` telling why.
int32_t FromUChars(UConverter* converter, const UChar* text, int32_t capacity, ByteBlock* out,
                   UErrorCode* status) {
  ByteBlock block(static_cast<char*>(std::malloc(capacity)));
  if (!block) return -1;
  const int32_t length = ucnv_fromUChars(converter, block.get(), capacity, text, -1, status);
  *out = std::move(block);
  return length;
}

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeStrUTF8ToCP(int iCodePage, const char* szSrc, char* szDst,
                                    int cbDst) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr || cbDst < 0 || (szDst == nullptr && cbDst > 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    if (iCodePage == VLIB_UNICODE_CP_UTF8) {
      const size_t length = std::strlen(szSrc);
      if (length > INT_MAX) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
      return valt::PutResult(szSrc, static_cast<int>(length), szDst, cbDst);
    }
    UConverter* converter = VLIBUnicodeOpenConvertor(iCodePage);
    if (converter == nullptr) return -1;
    valt::Utf16Block text;
    const int units = valt::Utf8ToUtf16(szSrc, kUnit, &text);
    if (units < 0) return -1;
    const int64_t wanted = static_cast<int64_t>(ucnv_getMaxCharSize(converter)) * units + 1;
    if (wanted > INT32_MAX) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    ByteBlock bytes;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        FromUChars(converter, text.get(), static_cast<int32_t>(wanted), &bytes, &status);
    if (length < 0) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    // The maximum per unit does not count what a converter writes once per
    // text, such as the byte-order mark of UTF-16: a result that did not fit
    // is converted again into a block of its exact size.
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
      if (length >= INT32_MAX) return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
      status = U_ZERO_ERROR;
      length = FromUChars(converter, text.get(), length + 1, &bytes, &status);
      if (length < 0) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    }
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
      return valt::Fail(ERR_UNICODE, kUnit, __LINE__);
    }
    return valt::PutResult(bytes.get(), length, szDst, cbDst);
  });
}

}  // extern "C"
