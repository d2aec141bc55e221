/*
 * Stores an MTU for an interface in valtinfo under the key "<interface>_mtu" and leaves the
 * running interface alone. SetValtinfoKeyLocked does the store under the valtinfo lock and reports
 * the lock, the set and the unlock separately. Each failure is logged with the library's error
 * code, and the result is 0 only when outcome.ok() holds.
 */
#include <valt/error.h>
#include <valt/net.h>

#include <string>

#include "conf/valtinfo.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {
constexpr char kUnit[] = "net_conf_set_mtu_value";
}  // namespace

extern "C" {

VALT_API int VALTNetConfSetMTUValue(const char* szMTU, const char* szInterface) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szMTU == nullptr || szInterface == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    // The key holds the whole interface name: a cut key would store the value
    // under another interface's name.
    const std::string key = std::string(szInterface) + "_mtu";
    const valt::conf::LockedSet outcome = valt::conf::SetValtinfoKeyLocked(key.c_str(), szMTU);
    // If the lock was never taken, nothing was set and nothing needs releasing.
    if (!outcome.locked) {
      valt::SysLog(LOG_ERR, "%s (%d) Failed to lock valtinfo(%X)", kUnit, __LINE__,
                   static_cast<unsigned>(VLIBErrorGet()));
      return -1;
    }
    // A failed set does not return here, so an unlock failure is still logged.
    if (!outcome.set) {
      valt::SysLog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", kUnit, __LINE__,
                   static_cast<unsigned>(VLIBErrorGet()));
    }
    if (!outcome.unlocked) {
      valt::SysLog(LOG_ERR, "%s (%d) Failed to unlock valtinfo(%X)", kUnit, __LINE__,
                   static_cast<unsigned>(VLIBErrorGet()));
    }
    return outcome.ok() ? 0 : -1;
  });
}

}  // extern "C"
