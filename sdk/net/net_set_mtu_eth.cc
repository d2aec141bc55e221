/*
 * Sets the MTU of a running network interface: after checking both arguments, it opens a request
 * socket, fills an interface request with the name and the parsed MTU, and issues SIOCSIFMTU,
 * returning 0 when the ioctl succeeds.
 */
#include <sys/ioctl.h>
#include <valt/error.h>
#include <valt/net.h>

#include "base/decimal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "net/interface_request.h"

namespace {
constexpr char kUnit[] = "net_set_mtu_eth";
}  // namespace

extern "C" {

VALT_API int VALTNetSetMTUEth(const char* szMTU, const char* szInterface) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szMTU == nullptr || !valt::net::ValidInterfaceName(szInterface)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    valt::UniqueFd sock = valt::net::OpenRequestSocket();
    if (!sock) return -1;
    ifreq request = valt::net::MakeInterfaceRequest(szInterface);
    request.ifr_mtu = valt::DeviceStrtol(szMTU);
    return valt::net::InterfaceIoctl(sock, SIOCSIFMTU, &request) == 0 ? 0 : -1;
  });
}

}  // extern "C"
