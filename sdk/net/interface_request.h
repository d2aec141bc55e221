// One kernel request about a network interface: the name check, the socket
// and the zeroed interface request that every network call shares.
#ifndef VALT_SDK_NET_INTERFACE_REQUEST_H_
#define VALT_SDK_NET_INTERFACE_REQUEST_H_

#include <net/if.h>

#include "internal/fd.h"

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

}  // namespace valt::net

#endif  // VALT_SDK_NET_INTERFACE_REQUEST_H_
