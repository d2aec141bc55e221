// Whether the device has its guest account.
#include <valt/file.h>
#include <valt/user.h>

#include <cstring>

#include "internal/c_boundary.h"

namespace {

constexpr char kUnit[] = "user_get_free_uid";
constexpr char kDefaultsPath[] = "/etc.defaults/valtinfo.conf";

// -1 until the first query; every process computes the same answer.
int guest_support = -1;

}  // namespace

extern "C" {

VALT_API int UserIsGuestSupport(void) noexcept {
  return valt::Guarded(kUnit, 1, [&] {
    if (guest_support == -1) {
      guest_support = 1;
      char value[32] = "";
      if (VLIBFileGetKeyValue(kDefaultsPath, "guestsupport", value, sizeof value, 0) > 0 &&
          std::strcmp(value, "no") == 0) {
        guest_support = 0;
      }
    }
    return guest_support;
  });
}

}  // extern "C"
