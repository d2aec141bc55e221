// What the net-backup units share: the rsync daemon's files and service
// script, and the secret line's key.
#ifndef VALT_SDK_NETBKP_NETBKP_INTERNAL_H_
#define VALT_SDK_NETBKP_NETBKP_INTERNAL_H_

#include <string>

namespace valt::netbkp {

inline constexpr char kConfPath[] = "/etc/rsyncd.conf";
inline constexpr char kSecretsPath[] = "/etc/rsyncd.secrets";
inline constexpr char kServiceScript[] = "/usr/valt/etc/rc.d/S84rsyncd.sh";

// A secret line is found by its beginning, "name:". The whole name counts, so
// a long name never finds the line of another name that merely starts the
// same way.
inline std::string SecretKey(const char* name) { return std::string(name) + ':'; }

// Deletes the name's secret line (NetBackupDelSecret): 0, or -1 logged.
int DeleteSecret(const char* name);

}  // namespace valt::netbkp

#endif  // VALT_SDK_NETBKP_NETBKP_INTERNAL_H_
