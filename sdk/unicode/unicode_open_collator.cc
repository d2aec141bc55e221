// The process's collator, opened on first use for the locale.
#include <valt/unicode.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "unicode_open_collator";

// Never closed: it lives as long as the process. A failed open is kept as
// null, so the next call tries again.
UCollator* g_collator = nullptr;

}  // namespace

extern "C" {

VALT_API UCollator* VLIBUnicodeOpenCollator(void) noexcept {
  return valt::Guarded(kUnit, static_cast<UCollator*>(nullptr), [&]() -> UCollator* {
    if (g_collator != nullptr) return g_collator;
    const char* locale = nullptr;
    if (VLIBUnicodeGetLocale(0, &locale) < 0) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    g_collator = ucol_open(locale, &status);
    if (U_FAILURE(status) && g_collator != nullptr) {
      ucol_close(g_collator);
      g_collator = nullptr;
    }
    if (g_collator == nullptr) return valt::FailNull<UCollator>(ERR_OPEN_FAILED, kUnit, __LINE__);
    return g_collator;
  });
}

}  // extern "C"
