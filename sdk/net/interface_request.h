// One kernel request about a network interface: the name check, the socket
// and the zeroed interface request that every network call shares.
#ifndef VALT_SDK_NET_INTERFACE_REQUEST_H_
#define VALT_SDK_NET_INTERFACE_REQUEST_H_

#include <net/if.h>

#include "base/fd.h"

namespace valt::net {

// Interface names are taken with at most this many characters.
inline constexpr size_t kMaxInterfaceName = 16;

// True for a name the unit accepts: not null, at most 16 characters.
bool ValidInterfaceName(const char* name);

// A datagram socket for the interface's requests, opened for one request and
// closed after it.
UniqueFd OpenRequestSocket();

// A zeroed request naming the interface (a valid name).
ifreq MakeInterfaceRequest(const char* name);

// Issues the request on the socket: the ioctl's result, with errno. A name
// that fills the whole name field (16 characters) names no interface: the
// kernel reads at most 15 characters of a name and would act on the interface
// that those name, so such a request fails with ENODEV, as for an interface
// that does not exist, without reaching the kernel.
int InterfaceIoctl(const UniqueFd& sock, unsigned long request, ifreq* ifr);

}  // namespace valt::net

#endif  // VALT_SDK_NET_INTERFACE_REQUEST_H_
