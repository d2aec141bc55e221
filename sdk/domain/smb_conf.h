// The Samba configuration the domain queries read, and their one source unit.
#ifndef VALT_SDK_DOMAIN_SMB_CONF_H_
#define VALT_SDK_DOMAIN_SMB_CONF_H_

namespace valt::domain {

inline constexpr char kUnit[] = "wins_query1";
inline constexpr char kSmbConfPath[] = "/usr/valt/etc/smb.conf";

}  // namespace valt::domain

#endif  // VALT_SDK_DOMAIN_SMB_CONF_H_
