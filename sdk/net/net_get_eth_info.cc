/*
 * Fills a VALTETHINFO with the link's speed and duplex, read through the ethtool get-settings
 * request, and its MTU, read through VALTNetGetMTUSetting. Speeds other than 10, 100 and 1000, and
 * duplex values other than half and full, are reported as -1. A driver without the ethtool request
 * leaves speed and duplex as the caller set them, but the MTU must still be read.
 */
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <valt/error.h>
#include <valt/net.h>

#include <cerrno>
#include <cstdint>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "net/interface_request.h"

namespace {

constexpr char kUnit[] = "net_get_eth_info";

int KnownSpeed(uint32_t speed) {
  return speed == 10 || speed == 100 || speed == 1000 ? static_cast<int>(speed) : -1;
}

int KnownDuplex(uint8_t duplex) {
  return duplex == DUPLEX_HALF || duplex == DUPLEX_FULL ? duplex : -1;
}

}  // namespace

extern "C" {

VALT_API int VALTNetGetEthInfo(VALTETHINFO* pInfo, const char* szInterface) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pInfo == nullptr || !valt::net::ValidInterfaceName(szInterface)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    valt::UniqueFd sock = valt::net::OpenRequestSocket();
    if (!sock) return -1;
    ethtool_cmd link{};
    link.cmd = ETHTOOL_GSET;
    ifreq request = valt::net::MakeInterfaceRequest(szInterface);
    // The kernel fills link in place through ifr_data.
    request.ifr_data = reinterpret_cast<char*>(&link);
    if (valt::net::InterfaceIoctl(sock, SIOCETHTOOL, &request) == 0) {
      pInfo->speed = KnownSpeed(ethtool_cmd_speed(&link));
      pInfo->duplex = KnownDuplex(link.duplex);
    } else if (errno != EOPNOTSUPP) {
      // A driver without the request keeps the caller's speed and duplex;
      // any other failure is one.
      return -1;
    }
    const int mtu = VALTNetGetMTUSetting(szInterface);
    // 0 (the request failed) and -1 (bad name or no socket) both leave mtu at -1 and fail the
    // call.
    if (mtu <= 0) {
      pInfo->mtu = -1;
      return -1;
    }
    pInfo->mtu = mtu;
    return 0;
  });
}

}  // extern "C"
