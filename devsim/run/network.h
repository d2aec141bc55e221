// The device's network, in the run's own network namespace: "lo" up, and
// "eth0", a tap interface whose link settings (speed, duplex) and MTU are
// the chosen ones, so that ETHTOOL_GSET/ETHTOOL_GLINKSETTINGS, SIOCGIFMTU,
// `ethtool eth0` and `ip link` report them. Nothing is behind eth0: what is
// sent there is dropped.
#ifndef VALT_DEVSIM_RUN_NETWORK_H_
#define VALT_DEVSIM_RUN_NETWORK_H_

#include <string>

#include "base/fd.h"

namespace devsim {

struct LinkSettings {
  int speed;   // Mb/s
  int duplex;  // 0 half, 1 full
  int mtu;
};

// Call inside devsim's fresh network namespace. *tap keeps eth0 (and its
// carrier) alive. False with *error.
bool MakeNetwork(const LinkSettings& settings, valt::UniqueFd* tap, std::string* error);

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_NETWORK_H_
