// How many more accounts the device allows.
#include <valt/file.h>
#include <valt/user.h>

#include <algorithm>
#include <climits>

#include "accounts/accounts_internal.h"
#include "base/decimal.h"
#include "internal/c_boundary.h"
#include "user/user_calls.h"

namespace {

constexpr char kDefaultsPath[] = "/etc.defaults/valtinfo.conf";
// The value is read into this many bytes; a longer one is a failed read.
constexpr int kValueSize = 33;

}  // namespace

extern "C" {

VALT_API int VALTUserGetRemainNum(void) noexcept {
  return valt::Guarded(valt::user::kUnitRemainNum, -1, [&] {
    const int users = VALTUserTotalNum(VALT_USER_ENUM_LOCAL | VALT_USER_ENUM_DOMAIN);
    if (users < 0) return -1;
    char value[kValueSize] = "";
    const int read = VLIBFileGetKeyValue(kDefaultsPath, "maxaccounts", value, sizeof value, 0);
    if (read < 0) return -1;
    if (read == 0 || value[0] == '\0') return 0;
    // Read as atoi reads, but a number beyond an int's range saturates
    // instead of wrapping.
    const long long max = valt::DeviceStrtol(value);
    return static_cast<int>(std::clamp<long long>(max - users, INT_MIN, INT_MAX));
  });
}

}  // extern "C"
