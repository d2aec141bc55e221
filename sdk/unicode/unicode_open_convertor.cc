// The converter of each code-page index, opened once per process.
#include <unicode/putil.h>
#include <valt/unicode.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "unicode_open_convertor";

// Converter names by code-page index. Several indexes share a converter,
// each with its own cache entry.
constexpr const char* kConverterNames[VLIB_UNICODE_CP_COUNT] = {
    "UTF-8",
    "valt_win_english",
    "valt_win_greek",
    "valt_win_westeuro",
    "valt_win_latin2",
    "valt_win_icelandic",
    "valt_win_cyrillic",
    "valt_win_japanese",
    "valt_win_chinsimp",
    "valt_win_korean",
    "valt_win_chintrad",
    "valt_win_easteuro_1250",
    "valt_win_cyrillic_1251",
    "valt_win_westeuro_1252",
    "valt_win_greek_1253",
    "valt_mac_eng_euro",
    "valt_mac_greek",
    "valt_mac_eng_euro",
    "valt_mac_eng_euro",
    "valt_mac_eng_euro",
    "valt_mac_cyrillic",
    "valt_mac_japanese",
    "valt_mac_chinsimp",
    "valt_mac_korean",
    "valt_mac_chintrad",
    "valt_mac_eng_euro",
    "valt_mac_cyrillic",
    "valt_mac_eng_euro",
    "valt_mac_greek",
    "valt_euc_japanese",
    "valt_euc_chinsimp",
    "valt_euc_korean",
    "valt_euc_chintrad",
    "UTF-16",
};

// Never closed: they live as long as the process. A failed open stays null,
// so the next call tries again.
UConverter* g_converters[VLIB_UNICODE_CP_COUNT] = {};

// True when the ICU data path (folders separated by U_PATH_SEP_CHAR) already
// holds the folder.
bool PathHasFolder(std::string_view path, std::string_view folder) {
  while (!path.empty()) {
    const size_t end = std::min(path.find(U_PATH_SEP_CHAR), path.size());
    if (path.substr(0, end) == folder) return true;
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return false;
}

// The device's converters are files in its own ICU data folder, which is
// added behind whatever data path ICU already has, once, before the first
// open. Without memory for the longer path it throws std::bad_alloc and is
// tried again by the next call.
void AddConverterFolder() {
  static bool added = false;
  if (added) return;
  const char* current = u_getDataDirectory();
  if (current == nullptr || current[0] == '\0') {
    u_setDataDirectory(VALT_ICU_CONVERTER_DIR);
  } else if (!PathHasFolder(current, VALT_ICU_CONVERTER_DIR)) {
    const std::string path = std::string(current) + U_PATH_SEP_STRING + VALT_ICU_CONVERTER_DIR;
    u_setDataDirectory(path.c_str());
  }
  added = true;
}

}  // namespace

extern "C" {

VALT_API UConverter* VLIBUnicodeOpenConvertor(int iCodePage) noexcept {
  return valt::Guarded(kUnit, static_cast<UConverter*>(nullptr), [&]() -> UConverter* {
    if (iCodePage < 0 || iCodePage >= VLIB_UNICODE_CP_COUNT) {
      return valt::FailNull<UConverter>(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    if (g_converters[iCodePage] != nullptr) return g_converters[iCodePage];
    AddConverterFolder();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(kConverterNames[iCodePage], &status);
    if (U_FAILURE(status) && converter != nullptr) {
      ucnv_close(converter);
      converter = nullptr;
    }
    g_converters[iCodePage] = converter;
    if (converter == nullptr) return valt::FailNull<UConverter>(ERR_OPEN_FAILED, kUnit, __LINE__);
    return converter;
  });
}

}  // extern "C"
