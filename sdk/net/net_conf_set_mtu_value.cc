#include <valt/error.h>
#include <valt/net.h>

#include <new>
#include <string>

#include "conf/valtinfo.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {
constexpr char kUnit[] = "net_conf_set_mtu_value";
}  // namespace

extern "C" {

VALT_API int VALTNetConfSetMTUValue(const char* szMTU, const char* szInterface) noexcept {
  if (szMTU == nullptr || szInterface == nullptr) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  // The key holds the whole interface name: a cut key would store the value
  // under another interface's name.
  std::string key;
  try {
    key = std::string(szInterface) + "_mtu";
  } catch (const std::bad_alloc&) {
    return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
  }
  const valt::conf::LockedSet outcome = valt::conf::SetValtinfoKeyLocked(key.c_str(), szMTU);
  if (!outcome.locked) {
    valt::SysLog(LOG_ERR, "%s (%d) Failed to lock valtinfo(%X)", kUnit, __LINE__,
                 static_cast<unsigned>(VLIBErrorGet()));
    return -1;
  }
  if (!outcome.set) {
    valt::SysLog(LOG_ERR, "%s (%d) Failed to set MTU value(%X)", kUnit, __LINE__,
                 static_cast<unsigned>(VLIBErrorGet()));
  }
  if (!outcome.unlocked) {
    valt::SysLog(LOG_ERR, "%s (%d) Failed to unlock valtinfo(%X)", kUnit, __LINE__,
                 static_cast<unsigned>(VLIBErrorGet()));
  }
  return outcome.ok() ? 0 : -1;
}

}  // extern "C"
