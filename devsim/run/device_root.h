// The device's file system as the program under test sees it.
//
// devsim first makes, in its own private mount namespace, a staging tmpfs
// (mounted over "/dev/shm", which that namespace alone sees) holding the
// device's /dev: device nodes, the console FIFO, the system-log socket, the
// flash's FUSE mount ".mtd" with the links "mtdN" -> ".mtd/mtdN". The first
// process of the run then builds a new root in its own mount namespace and
// moves into it:
//   /etc /etc.defaults /tmp /var /volume1 /writeable /usr/valt [/initrd]
//       bind mounts of DIR/root/..., writable (whole directories, so that
//       files can be replaced by rename); DIR/root/etc gets a copy of the
//       host's linker cache "ld.so.cache" when it has none
//   /dev                the staging /dev; "/dev/.devsim" is DIR, read-only
//   /proc               a fresh proc of the run's PID namespace; over
//                       /proc/sys/kernel a tmpfs holding "valt_hw_version"
//                       (a copy of DIR/hw_version; absent when that is) and,
//                       for every other entry, a link into ".host", the
//                       kernel's own /proc/sys/kernel
//   everything else     the host's, read-only (/usr is a directory of
//                       read-only bind mounts of the host's /usr entries)
#ifndef VALT_DEVSIM_RUN_DEVICE_ROOT_H_
#define VALT_DEVSIM_RUN_DEVICE_ROOT_H_

#include <string>

namespace devsim {

// Where the device's /dev is built (in devsim's private mount namespace).
inline constexpr char kStagingDir[] = "/dev/shm";
inline constexpr char kStagingDev[] = "/dev/shm/dev";
inline constexpr char kStagingRoot[] = "/dev/shm/root";
// A run without --dir keeps its device directory here: it goes with devsim's
// namespace, whichever way devsim ends.
inline constexpr char kStagingDevice[] = "/dev/shm/device";
// The device directory, read-only, inside the run.
inline constexpr char kDeviceDirInRun[] = "/dev/.devsim";

// The device's directories under DIR/root; "initrd" is mounted only when it exists.
inline constexpr const char* kDeviceDirectories[] = {"etc",     "etc.defaults", "tmp",     "var",
                                                     "volume1", "writeable",    "usr/valt"};

// In devsim's own mount namespace: mounts the staging tmpfs. False with *error.
bool MountStaging(std::string* error);

// Fills the staging /dev with the device nodes and the links to partitions 0..partitions-1
// (the console FIFO, the log socket and the flash mount are added by their
// owners). False with *error.
bool MakeStagingDev(int partitions, std::string* error);

// In the run's first process, in a fresh mount namespace: builds the device
// root from the device directory and makes it the process's root; the
// working directory becomes cwd when the device has it, else "/". False with
// *error.
bool EnterDeviceRoot(const std::string& device_dir, const std::string& cwd, std::string* error);

// The project's own source and build trees stay visible, read-only, at their
// host paths inside the device, also when they lie under a directory that the
// device replaces (a checkout in /tmp): tests and the programs under test are
// started from there. Such a tree gets a mount point inside the device
// directory; after the run this removes what is left of it (empty folders).
void RemoveHostTreeMountPoints(const std::string& device_dir);

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_DEVICE_ROOT_H_
