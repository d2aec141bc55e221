/*
 * Reads an interface's current MTU with SIOCGIFMTU. A null or overlong name is logged and gives
 * -1, and so does a failed socket. A failed request, such as one for a missing interface, gives 0
 * with nothing logged.
 */
#include <sys/ioctl.h>
#include <valt/net.h>

#include "internal/c_boundary.h"
#include "internal/syslog.h"
#include "net/interface_request.h"

namespace {
constexpr char kUnit[] = "net_get_mtu_setting";
}  // namespace

extern "C" {

VALT_API int VALTNetGetMTUSetting(const char* szInterface) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szInterface == nullptr) {
      valt::SysLog(LOG_ERR, "%s:%d bad parameter", kUnit, __LINE__);
      return -1;
    }
    if (!valt::net::ValidInterfaceName(szInterface)) {
      valt::SysLog(LOG_ERR, "%s:%d interface name is too long", kUnit, __LINE__);
      return -1;
    }
    valt::UniqueFd sock = valt::net::OpenRequestSocket();
    if (!sock) return -1;
    ifreq request = valt::net::MakeInterfaceRequest(szInterface);
    if (valt::net::InterfaceIoctl(sock, SIOCGIFMTU, &request) != 0) return 0;
    return request.ifr_mtu;
  });
}

}  // extern "C"
