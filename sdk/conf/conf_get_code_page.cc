#include <valt/conf.h>
#include <valt/error.h>
#include <valt/file.h>

#include <string_view>

#include "conf/valtinfo.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "conf_get_code_page";

// The settings' texts; a text's index is its converter's index in the
// Unicode unit (0: UTF-8, which needs no converter).
constexpr std::string_view kCodePageSettings[] = {
    "8",    "437",  "737",  "850",   "852",   "861",   "866",   "932",  "936",  "949",  "950",
    "1250", "1251", "1252", "1253",  "1437",  "1737",  "1850",  "1852", "1861", "1866", "1932",
    "1936", "1949", "1950", "11250", "11251", "11252", "11253", "2932", "2936", "2949", "2950",
};
static_assert(std::size(kCodePageSettings) == 33);

// The settings' values are short: a value of 32 characters or more is
// refused by the reader.
constexpr int kSettingSize = 32;

const char* KeyOfKind(int kind) {
  switch (kind) {
    case VALT_CODEPAGE_SMB:
      return "codepage";
    case VALT_CODEPAGE_APPLE:
      return "codepage_apple";
    case VALT_CODEPAGE_MEDIASERVICE:
      return "codepage_mediaservice";
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

VALT_API int VALTConfGetCodePage(int fKind, int* piCodePage) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    const char* key = KeyOfKind(fKind);
    if (piCodePage == nullptr || key == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    char setting[kSettingSize] = "";
    // Missing, empty, too long or unreadable: the reader has recorded why.
    if (VLIBFileGetKeyValue(valt::conf::kValtinfoPath, key, setting, sizeof setting, 0) <= 0) {
      return -1;
    }
    for (size_t i = 0; i < std::size(kCodePageSettings); ++i) {
      if (kCodePageSettings[i] == setting) {
        *piCodePage = static_cast<int>(i);
        return 1;
      }
    }
    return valt::Fail(ERR_NOT_FOUND, kUnit, __LINE__);
  });
}

}  // extern "C"
