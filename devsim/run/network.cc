#include "devsim/run/network.h"

#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/if_tun.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace devsim {
namespace {

bool Fail(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

ifreq Request(const char* name) {
  ifreq request{};
  std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
  return request;
}

bool SetUp(int sock, const char* name, std::string* error) {
  ifreq request = Request(name);
  if (ioctl(sock, SIOCGIFFLAGS, &request) != 0) return Fail(name, error);
  request.ifr_flags |= IFF_UP;
  if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) return Fail(std::string(name) + " up", error);
  return true;
}

// ETHTOOL_GLINKSETTINGS and ETHTOOL_SLINKSETTINGS with room for the link
// mode masks, whose length the kernel tells in a first call.
// The masks follow the record: supported, advertising, lp_advertising, at
// most 127 words each.
constexpr size_t kMaskWords = 3 * 127;

bool SetLinkSettings(int sock, int speed, int duplex, std::string* error) {
  alignas(ethtool_link_settings) unsigned char
      buffer[sizeof(ethtool_link_settings) + kMaskWords * sizeof(uint32_t)] = {};
  auto* settings = reinterpret_cast<ethtool_link_settings*>(buffer);
  settings->cmd = ETHTOOL_GLINKSETTINGS;
  ifreq ifr = Request("eth0");
  ifr.ifr_data = reinterpret_cast<char*>(buffer);
  if (ioctl(sock, SIOCETHTOOL, &ifr) != 0) return Fail("eth0 link settings", error);
  const int8_t words = settings->link_mode_masks_nwords;
  if (words < 0) {  // the handshake: now ask with the size the kernel wants
    settings->link_mode_masks_nwords = static_cast<int8_t>(-words);
    settings->cmd = ETHTOOL_GLINKSETTINGS;
    if (ioctl(sock, SIOCETHTOOL, &ifr) != 0) return Fail("eth0 link settings", error);
  }
  settings->cmd = ETHTOOL_SLINKSETTINGS;
  settings->speed = static_cast<uint32_t>(speed);
  settings->duplex = duplex == 1 ? DUPLEX_FULL : DUPLEX_HALF;
  settings->autoneg = AUTONEG_DISABLE;
  if (ioctl(sock, SIOCETHTOOL, &ifr) != 0) return Fail("eth0 speed and duplex", error);
  return true;
}

}  // namespace

bool MakeNetwork(const LinkSettings& settings, valt::UniqueFd* tap, std::string* error) {
  valt::UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return Fail("socket", error);
  if (!SetUp(sock.get(), "lo", error)) return false;

  *tap = valt::UniqueFd(open("/dev/net/tun", O_RDWR | O_CLOEXEC));
  if (!*tap) return Fail("/dev/net/tun", error);
  ifreq request = Request("eth0");
  request.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (ioctl(tap->get(), TUNSETIFF, &request) != 0) return Fail("eth0", error);
  // Persistent, so that closing *tap only detaches its queue; the interface
  // goes with the namespace, which the kernel tears down after devsim has
  // exited, instead of devsim waiting for its unregistration.
  if (ioctl(tap->get(), TUNSETPERSIST, 1) != 0) return Fail("eth0 persistent", error);
  if (!SetLinkSettings(sock.get(), settings.speed, settings.duplex, error)) return false;
  request = Request("eth0");
  request.ifr_mtu = settings.mtu;
  if (ioctl(sock.get(), SIOCSIFMTU, &request) != 0) return Fail("eth0 MTU", error);
  return SetUp(sock.get(), "eth0", error);
}

}  // namespace devsim
