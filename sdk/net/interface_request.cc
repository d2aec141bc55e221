/*
 * Shared steps for a single interface ioctl: check the name, open a socket, build the request from
 * the name, then issue it through InterfaceIoctl, which refuses names that fill the name field.
 */
#include "net/interface_request.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace valt::net {

bool ValidInterfaceName(const char* name) {
  // A 16-character name passes here even though it fills ifr_name; InterfaceIoctl rejects it later
  // as ENODEV, so only 17 or more characters count as a bad parameter.
  return name != nullptr && std::strlen(name) <= kMaxInterfaceName;
}

UniqueFd OpenRequestSocket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }

ifreq MakeInterfaceRequest(const char* name) {
  ifreq request{};
  // A 16-character name fills ifr_name without a terminator (see
  // InterfaceIoctl).
  std::memcpy(request.ifr_name, name, std::min(std::strlen(name), sizeof request.ifr_name));
  return request;
}

int InterfaceIoctl(const UniqueFd& sock, unsigned long request, ifreq* ifr) {
  // strnlen reaching the field size means no terminator was copied, as for "abcdefghijklmnop".
  if (strnlen(ifr->ifr_name, sizeof ifr->ifr_name) == sizeof ifr->ifr_name) {
    errno = ENODEV;
    return -1;
  }
  return ioctl(sock.get(), request, ifr);
}

}  // namespace valt::net
