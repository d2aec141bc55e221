/*
 * Builds the device's file system out of mounts and moves a run's first process into it.
 * MountStaging and MakeStagingDev run in devsim's namespace and prepare the staging tmpfs and its
 * /dev. EnterDeviceRoot then works in the run's namespace. It fills a tmpfs at the staging root
 * with read-only mirrors of the host's top level and /usr, writable binds of the device
 * directories, the project's trees, a fresh proc, the staging /dev and the device directory. It
 * then makes that tmpfs read-only and pivots into it. RemoveHostTreeMountPoints removes, after the
 * run, the folders that KeepHostTrees left in the device directory.
 */
#include "devsim/run/device_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/replace.h"
#include "devsim/flash/file_util.h"

namespace devsim {
namespace {

struct DeviceNode {
  const char* name;
  unsigned major;
  unsigned minor;
};
// Linux character devices by major and minor number; each is made with mode 0666 in the staging
// /dev.
constexpr DeviceNode kDeviceNodes[] = {
    {"null", 1, 3},   {"zero", 1, 5},    {"full", 1, 7},
    {"random", 1, 8}, {"urandom", 1, 9}, {"tty", 5, 0},
};

struct Link {
  const char* name;
  const char* target;
};
// These links point into /proc/self, so they resolve to the descriptors of whichever process
// follows them.
constexpr Link kDevLinks[] = {
    {"fd", "/proc/self/fd"},
    {"stdin", "/proc/self/fd/0"},
    {"stdout", "/proc/self/fd/1"},
    {"stderr", "/proc/self/fd/2"},
};

constexpr char kHostLinkerCache[] = "/etc/ld.so.cache";

bool Fail(const std::string& what, std::string* error) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

// The names in a directory, without "." and "..".
bool ListNames(const std::string& dir, std::vector<std::string>* names, std::string* error) {
  // An empty dir stands for the host's root. MirrorHost is called with "" so that host_dir + "/" +
  // name gives "/bin" rather than "//bin".
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "/" : dir.c_str()), closedir);
  if (!d) return Fail(dir, error);
  while (const dirent* entry = readdir(d.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  return true;
}

bool SetReadOnly(const std::string& path, bool recursive, std::string* error) {
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_RDONLY;
  // With AT_RECURSIVE every mount below path turns read-only as well; without it only the mount at
  // path changes.
  if (mount_setattr(AT_FDCWD, path.c_str(), recursive ? AT_RECURSIVE : 0, &attr, sizeof attr) !=
      0) {
    return Fail("read-only " + path, error);
  }
  return true;
}

bool Bind(const std::string& from, const std::string& to, bool recursive, std::string* error) {
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | (recursive ? MS_REC : 0), nullptr) != 0) {
    return Fail("bind " + from + " on " + to, error);
  }
  return true;
}

// Gives new_dir one entry for each entry of host_dir that is not in skip:
// links copied, directories and files bind-mounted read-only.
bool MirrorHost(const std::string& host_dir, const std::string& new_dir,
                const std::set<std::string_view>& skip, std::string* error) {
  std::vector<std::string> names;
  if (!ListNames(host_dir, &names, error)) return false;
  for (const std::string& name : names) {
    if (skip.contains(name)) continue;
    const std::string from = host_dir + "/" + name;
    const std::string to = new_dir + "/" + name;
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) continue;  // gone meanwhile
    if (S_ISLNK(st.st_mode)) {
      // readlink does not add a terminating zero; n is the target's length, and the string is cut
      // to it.
      std::string target(PATH_MAX, '\0');
      const ssize_t n = readlink(from.c_str(), target.data(), target.size());
      if (n < 0) return Fail(from, error);
      target.resize(static_cast<size_t>(n));
      if (symlink(target.c_str(), to.c_str()) != 0) return Fail(to, error);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // The mount point gets the host entry's permission bits; the bind then covers it.
      if (mkdir(to.c_str(), st.st_mode & 07777) != 0) return Fail(to, error);
    } else if (S_ISREG(st.st_mode)) {
      // A regular file can only be bind-mounted onto a file, so an empty one is made. O_EXCL fails
      // if the name already exists.
      valt::UniqueFd fd(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!fd) return Fail(to, error);
    } else {
      continue;  // sockets and nodes at the top of the host's tree are not the device's
    }
    // Binding and making read-only are two steps. The new bind keeps the source's flags, and
    // mount_setattr then makes it and every mount under it read-only.
    if (!Bind(from, to, true, error) || !SetReadOnly(to, true, error)) return false;
  }
  return true;
}

// /proc/sys/kernel as the device kernel has it: the host kernel's entries
// (links into ".host") and the board's "valt_hw_version".
bool MakeKernelSysctls(const std::string& device_dir, const std::string& kernel_dir,
                       std::string* error) {
  // The host's /proc/sys/kernel is cloned as a detached mount, and its names are listed, before
  // the tmpfs hides it; after that neither would be reachable.
  valt::UniqueFd host(open_tree(AT_FDCWD, kernel_dir.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
  if (!host) return Fail("open_tree " + kernel_dir, error);
  std::vector<std::string> names;
  if (!ListNames(kernel_dir, &names, error)) return false;
  if (mount("tmpfs", kernel_dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=555") !=
      0) {
    return Fail("tmpfs on " + kernel_dir, error);
  }
  const std::string host_dir = kernel_dir + "/.host";
  // .host is made on the fresh tmpfs and the cloned tree is moved onto it. The relative links
  // below ".host/NAME" therefore reach the kernel's own entries.
  if (mkdir(host_dir.c_str(), 0555) != 0) return Fail(host_dir, error);
  if (move_mount(host.get(), "", AT_FDCWD, host_dir.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
    return Fail("move_mount " + host_dir, error);
  }
  for (const std::string& name : names) {
    // Skipped so that the board's file, written below, is the only valt_hw_version even when the
    // host kernel has one.
    if (name == "valt_hw_version") continue;
    const std::string link = kernel_dir + "/" + name;
    if (symlink((".host/" + name).c_str(), link.c_str()) != 0) return Fail(link, error);
  }
  std::string hw_version;
  std::string ignored;
  // A missing or unreadable DIR/hw_version is not an error; the entry is simply absent.
  if (ReadWholeFile(device_dir + "/hw_version", &hw_version, &ignored)) {
    const std::string path = kernel_dir + "/valt_hw_version";
    const valt::ReplaceResult created = valt::CreateNewFile(path.c_str(), hw_version, 0444);
    // The error number that CreateNewFile reports is put into errno so that Fail can name it.
    if (!created.ok()) {
      errno = created.error;
      return Fail(path, error);
    }
  }
  // Not recursive: only the tmpfs turns read-only, and the moved .host mount keeps its own flags.
  return SetReadOnly(kernel_dir, false, error);
}

// The project's trees (source and build), given at build time as a list
// separated by ':'; a tree inside another one is not listed again.
std::vector<std::string> HostTrees() {
  std::vector<std::string> trees;
  // For "/src/valt:/src/valt/build:/tmp/co" only "/src/valt" and "/tmp/co" are returned: the build
  // tree lies inside the first and comes along with its recursive bind.
  std::string_view list = DEVSIM_HOST_TREES;
  while (!list.empty()) {
    const size_t colon = list.find(':');
    const std::string_view tree = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    // Only absolute paths other than "/" are kept; empty pieces from "::" or a trailing ':' drop
    // out here.
    if (tree.size() > 1 && tree.front() == '/') trees.emplace_back(tree);
  }
  std::vector<std::string> kept;
  for (const std::string& tree : trees) {
    bool inside_another = false;
    for (const std::string& other : trees) {
      // The "/" appended to other keeps "/src/valt2" from counting as inside "/src/valt".
      if (other != tree && tree.starts_with(other + "/")) inside_another = true;
    }
    if (!inside_another) kept.push_back(tree);
  }
  return kept;
}

// The device directory (as mounted in the device, "/tmp" say) that holds a
// host path, or empty when the device does not replace the path's place.
std::string DeviceDirectoryOf(const std::string& path) {
  // For "/tmp/co/build" this gives "/tmp"; for "/home/co" it gives "", because the host's /home
  // shows through unchanged.
  for (const char* dir : kDeviceDirectories) {
    const std::string mounted = std::string("/") + dir;
    if (path.starts_with(mounted + "/")) return mounted;
  }
  if (path.starts_with("/initrd/")) return "/initrd";
  return "";
}

// Binds each project tree that the device's directories hide back at its place.
bool KeepHostTrees(const std::string& root, std::string* error) {
  for (const std::string& tree : HostTrees()) {
    if (DeviceDirectoryOf(tree).empty()) continue;  // visible as the host's already
    struct stat st {};
    // A tree that is missing on the host, or is not a directory, is skipped without error.
    if (stat(tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // root + tree lies inside the bind of a device directory: for "/tmp/co" the folders are really
    // created in DIR/root/tmp/co, which is why RemoveHostTreeMountPoints exists.
    const std::string to = root + tree;
    if (!MakeDirectories(to, error)) return false;
    if (!Bind(tree, to, true, error) || !SetReadOnly(to, true, error)) return false;
  }
  return true;
}

// The programs inside the device are the host's, and without a linker cache
// in the device's /etc each start of one searches every library directory.
// The device gets a copy of the host's cache unless it has one of its own; a
// failed copy costs only that speed.
void GiveLinkerCache(const std::string& device_etc) {
  const std::string cache = device_etc + "/ld.so.cache";
  struct stat st {};
  // Any existing entry, even a dangling link, keeps the device's own. An lstat error other than
  // ENOENT also leaves the file alone.
  if (lstat(cache.c_str(), &st) == 0 || errno != ENOENT) return;
  std::string content;
  std::string ignored;
  if (ReadWholeFile(kHostLinkerCache, &content, &ignored)) {
    // Read and write errors land in ignored, and the device then simply runs without the cache.
    ReplaceFile(cache, content, 0644, &ignored);
  }
}

}  // namespace

void RemoveHostTreeMountPoints(const std::string& device_dir) {
  for (const std::string& tree : HostTrees()) {
    const std::string top = DeviceDirectoryOf(tree);
    if (top.empty()) continue;
    // From the tree up to the device directory, while the folders are empty.
    for (std::string path = tree; path.size() > top.size(); path.resize(path.rfind('/'))) {
      if (rmdir((device_dir + "/root" + path).c_str()) != 0) break;
    }
  }
}

bool MountStaging(std::string* error) {
  // MakeStagingDev makes device nodes on this tmpfs, so it is mounted without MS_NODEV.
  if (mount("tmpfs", kStagingDir, "tmpfs", MS_NOSUID, "mode=755") != 0) {
    return Fail(std::string("tmpfs on ") + kStagingDir, error);
  }
  return true;
}

bool MakeStagingDev(int partitions, std::string* error) {
  const std::string dev = kStagingDev;
  // mkdir fails on an existing entry, so this expects the freshly mounted staging tmpfs from
  // MountStaging.
  for (const std::string& dir : {dev, std::string(kStagingRoot), dev + "/.mtd", dev + "/.devsim"}) {
    if (mkdir(dir.c_str(), 0755) != 0) return Fail(dir, error);
  }
  const std::string shm = dev + "/shm";
  // chmod again because mkdir's mode passes through the umask: 01777 is writable by everyone, with
  // the sticky bit.
  if (mkdir(shm.c_str(), 01777) != 0 || chmod(shm.c_str(), 01777) != 0) return Fail(shm, error);
  for (const DeviceNode& node : kDeviceNodes) {
    const std::string path = dev + "/" + node.name;
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) != 0 ||
        chmod(path.c_str(), 0666) != 0) {
      return Fail(path, error);
    }
  }
  for (const Link& link : kDevLinks) {
    const std::string path = dev + "/" + link.name;
    if (symlink(link.target, path.c_str()) != 0) return Fail(path, error);
  }
  for (int i = 0; i < partitions; ++i) {
    const std::string name = "mtd" + std::to_string(i);
    const std::string path = dev + "/" + name;
    // Relative targets make "mtd2" resolve to ".mtd/mtd2" under whatever path /dev is seen at, so
    // the links also work inside the device.
    if (symlink((".mtd/" + name).c_str(), path.c_str()) != 0) return Fail(path, error);
  }
  return true;
}

bool EnterDeviceRoot(const std::string& device_dir, const std::string& cwd, std::string* error) {
  // Making every mount private first keeps the mounts below from propagating back to the host's
  // namespace, and pivot_root refuses a shared root.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail("private /", error);
  }
  const std::string root = kStagingRoot;
  if (mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) {
    return Fail("tmpfs on " + root, error);
  }
  // These are the host's top-level entries that the device supplies itself: they are left out of
  // the mirror and made below.
  const std::set<std::string_view> replaced = {
      "dev", "proc", "tmp", "etc", "var", "usr", "etc.defaults", "volume1", "writeable", "initrd"};
  if (!MirrorHost("", root, replaced, error)) return false;
  if (mkdir((root + "/usr").c_str(), 0755) != 0) return Fail(root + "/usr", error);
  // /usr is mirrored entry by entry, leaving out valt, so that /usr/valt can be the device's
  // writable bind while the rest of /usr stays the host's.
  if (!MirrorHost("/usr", root + "/usr", {"valt"}, error)) return false;

  std::vector<std::string> dirs(std::begin(kDeviceDirectories), std::end(kDeviceDirectories));
  struct stat st {};
  if (stat((device_dir + "/root/initrd").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    dirs.emplace_back("initrd");
  }
  for (const std::string& name : dirs) {
    const std::string from = device_dir + "/root/" + name;
    const std::string to = root + "/" + name;
    // Each DIR/root subdirectory is created when missing, so a device without one still gets an
    // empty writable bind.
    if (!MakeDirectories(from, error)) return false;
    if (mkdir(to.c_str(), 0755) != 0) return Fail(to, error);
    if (!Bind(from, to, true, error)) return false;
  }
  // This writes straight into DIR/root/etc, which is already bound at /etc, so the copy shows up
  // there.
  GiveLinkerCache(device_dir + "/root/etc");
  if (!KeepHostTrees(root, error)) return false;

  const std::string proc = root + "/proc";
  if (mkdir(proc.c_str(), 0555) != 0) return Fail(proc, error);
  if (mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    return Fail("proc on " + proc, error);
  }
  // Must follow the proc mount, because it covers that proc's own sys/kernel.
  if (!MakeKernelSysctls(device_dir, proc + "/sys/kernel", error)) return false;

  const std::string dev = root + "/dev";
  if (mkdir(dev.c_str(), 0755) != 0) return Fail(dev, error);
  if (!Bind(kStagingDev, dev, true, error)) return false;
  const std::string devsim_dir = root + kDeviceDirInRun;
  // The mount point is the ".devsim" folder made by MakeStagingDev, seen through the /dev bind
  // just above. Not recursive: only the device directory itself is shown.
  if (!Bind(device_dir, devsim_dir, false, error) || !SetReadOnly(devsim_dir, false, error)) {
    return false;
  }
  // Last, once every mount point under it exists: the tmpfs root turns read-only, while the binds
  // on it keep their own flags.
  if (!SetReadOnly(root, false, error)) return false;

  if (chdir(root.c_str()) != 0) return Fail(root, error);
  // With "." for both arguments, pivot_root stacks the old root on top of the new one at the same
  // place. The umount2 below detaches it and leaves only the device root.
  if (syscall(SYS_pivot_root, ".", ".") != 0) return Fail("pivot_root", error);
  if (umount2(".", MNT_DETACH) != 0) return Fail("detach the host root", error);
  // cwd is taken as a path inside the device; when the device has no such directory, "/" is used.
  if (chdir(cwd.c_str()) != 0 && chdir("/") != 0) return Fail("/", error);
  return true;
}

}  // namespace devsim
