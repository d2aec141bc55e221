/* Network MTU of an Ethernet interface, with the link state it depends on.
 *
 * An MTU is applied to the running interface only while the link runs at
 * 1000 Mb/s; it is stored in any case in the live configuration
 * "/etc/valtinfo.conf" as the key "<interface>_mtu", written under the
 * configuration lock (VALT_LOCK_VALTINFO), so that it survives a restart.
 * Interface names have at most 16 characters. Each kernel request goes
 * through a datagram socket opened for it and closed after it.
 *
 * Only bad parameters are recorded in the error state (ERR_BAD_PARAMETER);
 * every other failure is reported by the result, and by VALTNetSetMTUValue
 * and VALTNetConfSetMTUValue also in the system log. */
#ifndef VALT_NET_H_
#define VALT_NET_H_

#include <valt/base.h>

/* The link state of an interface. */
typedef struct {
  int speed;  /* 10, 100 or 1000 Mb/s; -1 for any other value the driver reports */
  int duplex; /* 0 half, 1 full; -1 for any other value */
  int mtu;    /* the interface MTU; -1 when it cannot be read */
} VALTETHINFO;

VALT_BEGIN_DECLS

/* Applies the MTU when the link runs at 1000 Mb/s (then waits 5 seconds for
 * the link to settle) and stores it in the live configuration in every case.
 * 0, or -1 when the link state could not be read, the MTU could not be
 * applied or the value could not be stored: the configuration may have been
 * changed even when the result is -1. */
VALT_API int VALTNetSetMTUValue(const char* szMTU, const char* szInterface) VALT_NOEXCEPT;

/* Stores the MTU text as "<interface>_mtu" in "/etc/valtinfo.conf" under the
 * configuration lock. 0, or -1. */
VALT_API int VALTNetConfSetMTUValue(const char* szMTU, const char* szInterface) VALT_NOEXCEPT;

/* Reads speed, duplex and MTU of the interface. A driver without the ethtool
 * request leaves speed and duplex as the caller set them. 0, or -1 (also when
 * the MTU cannot be read; mtu is then -1). */
VALT_API int VALTNetGetEthInfo(VALTETHINFO* pInfo, const char* szInterface) VALT_NOEXCEPT;

/* The interface's MTU; 0 when the kernel request fails (such as for an
 * interface that does not exist); -1 for a bad name or no socket. */
VALT_API int VALTNetGetMTUSetting(const char* szInterface) VALT_NOEXCEPT;

/* Sets the interface's MTU to atoi(szMTU). 0 when the kernel accepts it, else
 * -1. */
VALT_API int VALTNetSetMTUEth(const char* szMTU, const char* szInterface) VALT_NOEXCEPT;

VALT_END_DECLS

#endif /* VALT_NET_H_ */
