// The fixed paths and names of the device and of the package that the
// updater's steps share.
#ifndef VALT_UPDATER_FIXED_PATHS_H_
#define VALT_UPDATER_FIXED_PATHS_H_

inline constexpr char kProgressPath[] = "/tmp/update.progress";
inline constexpr char kMessagePath[] = "/tmp/update.message";
inline constexpr char kUpdateLogPath[] = "/var/log/valtupdate.log";
// Held by the running updater (run_lock.h), beside the update log.
inline constexpr char kRunLockPath[] = "/var/log/valtupdate.lock";
inline constexpr char kValtInfoPath[] = "/etc/valtinfo.conf";
inline constexpr char kDefaultsValtInfoPath[] = "/etc.defaults/valtinfo.conf";
inline constexpr char kDefaultsVersionPath[] = "/etc.defaults/VERSION";
inline constexpr char kBackupDirName[] = "b@ckup";  // inside the package directory
inline constexpr char kPackageArchiveName[] = "hda1.tgz";
inline constexpr char kVolumeArchiveName[] = "ValtUpgrade.tar.gz";

#endif  // VALT_UPDATER_FIXED_PATHS_H_
