// The device's account, group, Samba and rsync files at their fixed paths, spelled
// here once for the tests, the benchmarks and the crash sweep's driver (never
// taken from the SDK's own constants, so that a wrong path there is caught).
#ifndef VALT_TESTS_SUPPORT_ACCOUNT_PATHS_H_
#define VALT_TESTS_SUPPORT_ACCOUNT_PATHS_H_

namespace valt::test {

inline constexpr char kPasswd[] = "/etc/passwd";
inline constexpr char kShadow[] = "/etc/shadow";
inline constexpr char kMail[] = "/etc/mail";
inline constexpr char kSmb[] = "/usr/valt/etc/private/smbpasswd";
inline constexpr char kGroup[] = "/etc/group";
inline constexpr char kGroupDesc[] = "/etc/group_desc";
inline constexpr char kSmbConf[] = "/usr/valt/etc/smb.conf";
inline constexpr char kRsyncdConf[] = "/etc/rsyncd.conf";
inline constexpr char kRsyncdSecrets[] = "/etc/rsyncd.secrets";

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_ACCOUNT_PATHS_H_
