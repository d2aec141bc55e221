// Length of a UTF-8 text in Unicode characters.
#include <unicode/ustring.h>
#include <valt/unicode.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "unicode/work_buffers.h"

namespace {

constexpr char kUnit[] = "unicode_utf8str_count_char";

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeUTF8StrCountChar(const char* szSrc) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    valt::Utf16Block text;
    // A negative count is passed on as -1 without recording anything here; the conversion is given
    // this unit's name.
    if (valt::Utf8ToUtf16(szSrc, kUnit, &text) < 0) return -1;
    // With length -1 the count runs to the terminator, and a surrogate pair counts as one
    // character.
    return u_countChar32(text.get(), -1);
  });
}

}  // extern "C"
