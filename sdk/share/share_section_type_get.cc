// Reserved sections of smb.conf and share sections.
#include <strings.h>
#include <valt/error.h>
#include <valt/share.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitSectionType;

extern "C" {

VALT_API int ShareSectionTypeGet(const char* szName) noexcept {
  return valt::Guarded(kUnitSectionType, -1, [&] {
    if (szName == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitSectionType, __LINE__);
    // strcasecmp matches whole names regardless of case, so "Global" and "PRINTERS" are reserved
    // while "globals" is not.
    for (const char* reserved : {"global", "homes", "home", "printers"}) {
      if (strcasecmp(szName, reserved) == 0) return VALT_SECTION_RESERVED;
    }
    // Any other name, the empty one included, is a share section.
    return VALT_SECTION_SHARE;
  });
}

}  // extern "C"
