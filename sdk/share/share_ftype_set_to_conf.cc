// The "guest ok" and "writeable" texts the dump writes for an access type.
#include <valt/error.h>
#include <valt/share.h>

#include <cstdio>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitFTypeSet;

extern "C" {

VALT_API int ShareFTypeSetToConf(int fType, char* szGuestOk, char* szWriteable, int cbGuestOk,
                                 int cbWriteable) noexcept {
  return valt::Guarded(kUnitFTypeSet, -1, [&] {
    if (szGuestOk == nullptr || szWriteable == nullptr || fType <= 0 || cbGuestOk <= 3 ||
        cbWriteable <= 3) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitFTypeSet, __LINE__);
    }
    // No access is looked for first, then read-write, then read-only.
    const char* guest = nullptr;
    const char* writeable = nullptr;
    if ((fType & VALT_SHARE_NO_ACCESS) != 0) {
      guest = "no";
      writeable = "no";
    } else if ((fType & VALT_SHARE_READ_WRITE) != 0) {
      guest = "yes";
      writeable = "yes";
    } else if ((fType & VALT_SHARE_READ_ONLY) != 0) {
      guest = "yes";
      writeable = "no";
    } else {
      return valt::Fail(ERR_SHARE_TYPE, kUnitFTypeSet, __LINE__);
    }
    std::snprintf(szGuestOk, static_cast<size_t>(cbGuestOk), "%s", guest);
    std::snprintf(szWriteable, static_cast<size_t>(cbWriteable), "%s", writeable);
    return 0;
  });
}

}  // extern "C"
