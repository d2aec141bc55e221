// Comparison of two UTF-8 texts without regard to case.
#include <valt/unicode.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "unicode/work_buffers.h"

namespace {

constexpr char kUnit[] = "unicode_utf8str_case_cmp";
// What the comparison returns on failure, below every order it reports.
constexpr int kError = -2;

// The upper-cased UTF-16 form of a text; false after the failure is recorded.
bool UpperForm(const char* text, valt::Utf16Block* upper) {
  valt::Utf16Block utf16;
  const int length = valt::Utf8ToUtf16(text, kUnit, &utf16);
  if (length < 0) return false;
  return valt::UpperUtf16(utf16.get(), length, kUnit, upper) >= 0;
}

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeUTF8StrCaseCmp(const char* szStr1, const char* szStr2) noexcept {
  return valt::Guarded(kUnit, kError, [&] {
    if (szStr1 == nullptr || szStr2 == nullptr) {
      valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
      return kError;
    }
    UCollator* collator = VLIBUnicodeOpenCollator();
    if (collator == nullptr) return kError;
    valt::Utf16Block upper1;
    valt::Utf16Block upper2;
    if (!UpperForm(szStr1, &upper1) || !UpperForm(szStr2, &upper2)) return kError;
    switch (ucol_strcoll(collator, upper1.get(), -1, upper2.get(), -1)) {
      case UCOL_LESS:
        return -1;
      case UCOL_EQUAL:
        return 0;
      default:
        return 1;
    }
  });
}

}  // extern "C"
