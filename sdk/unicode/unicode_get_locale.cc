// The process's locale and its one check against the supported ids.
#include <valt/unicode.h>

#include <cstring>

#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "unicode_get_locale";

// Nothing sets the locale, so case mapping and collation use ICU's root
// locale; the text still has the size the supported ids need.
constexpr size_t kLocaleSize = 32;
char g_locale[kLocaleSize] = "";
bool g_locale_checked = false;

constexpr const char* kSupportedLocales[] = {
    "",      "de_DE", "en_US", "es_ES",      "fr_FR",        "it_IT",
    "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

}  // namespace

extern "C" {

VALT_API int VLIBUnicodeGetLocale(int fCheck, const char** pszLocale) noexcept {
  if (pszLocale == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  *pszLocale = g_locale;
  if (g_locale_checked && fCheck == 0) return 1;
  for (const char* supported : kSupportedLocales) {
    if (std::strcmp(g_locale, supported) == 0) {
      g_locale_checked = true;
      return 1;
    }
  }
  return valt::Fail(ERR_NOT_FOUND, kUnit, __LINE__);
}

}  // extern "C"
