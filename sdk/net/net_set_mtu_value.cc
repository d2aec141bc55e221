#include <unistd.h>
#include <valt/error.h>
#include <valt/net.h>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

// One line is logged in the name of the exported function: its __func__,
// captured, since inside the guarded work __func__ names the lambda.
constexpr char kUnit[] = "net_set_mtu_value";
// Only a gigabit link takes a changed MTU at once.
constexpr int kGigabit = 1000;
// Speed assumed when the link state cannot be read: the MTU is then only stored.
constexpr int kAssumedSpeed = 100;
// The link goes down and up again with a new MTU; give it time to settle.
constexpr unsigned kSettleSeconds = 5;

unsigned ErrorCode() { return static_cast<unsigned>(VLIBErrorGet()); }

}  // namespace

extern "C" {

VALT_API int VALTNetSetMTUValue(const char* szMTU, const char* szInterface) noexcept {
  return valt::Guarded(kUnit, -1, [&, caller = __func__] {
    if (szMTU == nullptr || szInterface == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    bool failed = false;
    VALTETHINFO link{};
    if (VALTNetGetEthInfo(&link, szInterface) != 0) {
      valt::SysLog(LOG_ERR, "%s(%d): Can not get EthInfo(%X).", caller, __LINE__, ErrorCode());
      link.speed = kAssumedSpeed;
      failed = true;
    }
    if (link.speed == kGigabit) {
      if (VALTNetSetMTUEth(szMTU, szInterface) != 0) {
        valt::SysLog(LOG_ERR, "%s (%d) Failed to ifconfig MTU Value(%X)", kUnit, __LINE__,
                     ErrorCode());
        failed = true;
      }
      sleep(kSettleSeconds);
    }
    // Stored in every case, so the setting survives a restart even when the
    // running interface could not take it.
    if (VALTNetConfSetMTUValue(szMTU, szInterface) != 0) {
      valt::SysLog(LOG_ERR, "%s (%d) Failed to ifconfig MTU Value(%X)", kUnit, __LINE__,
                   ErrorCode());
      failed = true;
    }
    return failed ? -1 : 0;
  });
}

}  // extern "C"
