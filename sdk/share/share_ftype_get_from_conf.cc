// The access type of a share section's "guest ok" and "writeable" values.
#include <valt/error.h>
#include <valt/share.h>

#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitFTypeGet;

extern "C" {

// Maps smb.conf's "guest ok" and "writeable" texts to an access type by exact, case-sensitive
// comparison. Only the pairs yes/yes, yes/no and no/no have a type. Any other pair, such as no/yes
// or "Yes", fails with ERR_UNICODE, and a null text fails with ERR_BAD_PARAMETER.
VALT_API int ShareFTypeGetFromConf(const char* szGuestOk, const char* szWriteable) noexcept {
  return valt::Guarded(kUnitFTypeGet, -1, [&] {
    if (szGuestOk == nullptr || szWriteable == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitFTypeGet, __LINE__);
    }
    const bool guest = std::strcmp(szGuestOk, "yes") == 0;
    const bool no_guest = std::strcmp(szGuestOk, "no") == 0;
    const bool writeable = std::strcmp(szWriteable, "yes") == 0;
    const bool read_only = std::strcmp(szWriteable, "no") == 0;
    // A guest share that is neither "yes" nor "no" for writeable matches none of these and falls
    // through to the failure.
    if (guest && writeable) return VALT_SHARE_READ_WRITE;
    if (guest && read_only) return VALT_SHARE_READ_ONLY;
    if (no_guest && read_only) return VALT_SHARE_NO_ACCESS;
    return valt::Fail(ERR_UNICODE, kUnitFTypeGet, __LINE__);
  });
}

}  // extern "C"
