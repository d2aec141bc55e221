// Files the updater writes as root in directories others may write to: what
// is planted at their paths (a FIFO, a directory, a symbolic or hard link to
// a system file, another user's file) neither holds the update up nor turns a
// write onto another file, nor is read into a file of the updater's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace {

using updater_e2e::RunResult;
using updater_e2e::SimDevice;

constexpr char kVictim[] = "/etc/valtinfo.conf.victim";
constexpr char kVictimContent[] = "unique=\"keep\"\n";

struct Plant {
  const char* what;
  std::function<int(const std::string& host_path, const std::string& victim)> make;
};

const Plant kPlants[] = {
    {"FIFO",
     [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0666); }},
    {"symbolic link",
     [](const std::string& path, const std::string&) { return symlink(kVictim, path.c_str()); }},
    {"hard link", [](const std::string& path,
                     const std::string& victim) { return link(victim.c_str(), path.c_str()); }},
};

// What stands at a host path: "fifo", "link" or the number of names of a file.
std::string Kind(const std::string& host_path) {
  struct stat st = {};
  if (lstat(host_path.c_str(), &st) != 0) return "missing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISDIR(st.st_mode)) return "directory";
  return "file with " + std::to_string(st.st_nlink) + " names";
}

TEST(PlantedFiles, TheUpdateLogIsWrittenOnlyAsItsOwnFile) {
  constexpr char kUpdateLog[] = "/var/log/valtupdate.log";
  for (const Plant& plant : kPlants) {
    SCOPED_TRACE(plant.what);
    SimDevice device("full");
    device.MakeDefaultPackage();
    device.Write(kVictim, kVictimContent);
    ASSERT_EQ(plant.make(device.Host(kUpdateLog), device.Host(kVictim)), 0);
    const std::string before = Kind(device.Host(kUpdateLog));
    const RunResult run = device.RunUpdater({}, {"-h"});
    EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
    EXPECT_EQ(device.Read(kVictim), kVictimContent);
    EXPECT_EQ(Kind(device.Host(kUpdateLog)), before);
  }
}

// ---------------------------------------------------------------------------
// Every fixed path in "/tmp" and "/var/tmp" that the updater opens, with
// everything another user could have put there before the run.

// A root file that only root may read, in a folder only root may enter: what
// a planted link or second name would make the updater write or disclose.
constexpr char kSecretDir[] = "/usr/valt/etc/private";
constexpr char kSecret[] = "/usr/valt/etc/private/smbpasswd";
constexpr char kSecretContent[] = "admin:1024:SECRETHASH:::\n";
// Where a dangling link planted by another user points.
constexpr char kNologin[] = "/etc/nologin";
constexpr uid_t kOtherUser = 65534;

enum class Planted { kLinkToSecret, kDanglingLink, kHardLink, kFifo, kDirectory, kOthersFile };

struct SweepPlant {
  const char* what;
  Planted kind;
};

const SweepPlant kSweepPlants[] = {
    {"a link to a root file", Planted::kLinkToSecret},
    {"a dangling link", Planted::kDanglingLink},
    {"a second name of a root file", Planted::kHardLink},
    {"a FIFO", Planted::kFifo},
    {"a directory", Planted::kDirectory},
    {"another user's file anyone may write", Planted::kOthersFile},
};

// Puts the thing at the device path, from outside the device.
bool PlantAt(Planted kind, const std::string& device_path, SimDevice& device) {
  const std::string host_path = device.Host(device_path);
  switch (kind) {
    case Planted::kLinkToSecret:
      return symlink(kSecret, host_path.c_str()) == 0;
    case Planted::kDanglingLink:
      return symlink(kNologin, host_path.c_str()) == 0;
    case Planted::kHardLink:
      return link(device.Host(kSecret).c_str(), host_path.c_str()) == 0;
    case Planted::kFifo:
      return mkfifo(host_path.c_str(), 0666) == 0;
    case Planted::kDirectory:
      return mkdir(host_path.c_str(), 0777) == 0 && chmod(host_path.c_str(), 0777) == 0;
    case Planted::kOthersFile:
      device.Write(device_path, "planted\n", 0666);
      return chown(host_path.c_str(), kOtherUser, kOtherUser) == 0 &&
             chmod(host_path.c_str(), 0666) == 0;
  }
  return false;
}

// What stands at a device path: kind, owner, mode and a file's content.
std::string Picture(const SimDevice& device, const std::string& device_path) {
  const std::string host_path = device.Host(device_path);
  struct stat st = {};
  if (lstat(host_path.c_str(), &st) != 0) return "missing";
  char owner_mode[64];
  snprintf(owner_mode, sizeof owner_mode, " %u %o", static_cast<unsigned>(st.st_uid),
           static_cast<unsigned>(st.st_mode & 07777));
  std::string picture = Kind(host_path) + owner_mode;
  if (S_ISREG(st.st_mode)) picture += " [" + device.Read(device_path) + "]";
  return picture;
}

// The root file's owner, mode, modification time and content, which nothing
// planted may change (its number of names is the plant's own doing).
std::string SecretState(const SimDevice& device) {
  struct stat st = {};
  if (lstat(device.Host(kSecret).c_str(), &st) != 0) return "missing";
  char state[96];
  snprintf(state, sizeof state, "%u:%u %o %lld.%09ld ", static_cast<unsigned>(st.st_uid),
           static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777),
           static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  return state + device.Read(kSecret);
}

struct FixedPath {
  const char* path;
  // Prepares the device for the run that opens the path; the run's options
  // and arguments.
  std::function<void(SimDevice&)> prepare;
  std::vector<std::string> options;
  std::vector<std::string> args;
  int status;
  // True: the updater writes the file, so whatever was planted there, but a
  // FIFO or a directory, makes way for a fresh file of root's; false: the
  // updater no longer uses the name, and what was planted stays as it was.
  bool written;
};

const FixedPath kFixedPaths[] = {
    {"/tmp/update.progress", [](SimDevice&) {}, {}, {"-h"}, 0, true},
    {"/tmp/update.message",
     [](SimDevice& device) {
       device.SetInstalledVersion("2", "0", "3", "300");
       device.MakeDir("/initrd");
     },
     {"--uptime", "301"},
     {},
     24,
     true},
    {"/tmp/crontab_tmp",
     [](SimDevice& device) {
       device.Write("/etc/crontab", "0 3 * * * root vacuumdb -a\n1 2 * * * root keep\n");
     },
     {},
     {},
     0,
     false},
};

TEST(PlantedFiles, NothingPlantedAtAFixedPathInTmpIsFollowedReadOrWaitedFor) {
  for (const FixedPath& fixed : kFixedPaths) {
    // What a run that finds nothing at the path leaves there.
    std::string fresh;
    {
      SimDevice device("full");
      device.MakeDefaultPackage();
      fixed.prepare(device);
      const RunResult run = device.RunUpdater(fixed.options, fixed.args);
      ASSERT_EQ(run.status, fixed.status) << run.err << device.RawSyslog();
      fresh = Picture(device, fixed.path);
      if (fixed.written) {
        EXPECT_EQ(fresh.rfind("file with 1 names 0 644 [", 0), 0u) << fresh;
      } else {
        EXPECT_EQ(fresh, "missing");
      }
    }
    for (const SweepPlant& plant : kSweepPlants) {
      SCOPED_TRACE(std::string(fixed.path) + ": " + plant.what);
      SimDevice device("full");
      device.MakeDefaultPackage();
      fixed.prepare(device);
      std::filesystem::create_directories(device.Host(kSecretDir));
      device.MakeDir(kSecretDir, 0700);
      device.Write(kSecret, kSecretContent, 0600);
      const std::string secret = SecretState(device);
      ASSERT_TRUE(PlantAt(plant.kind, fixed.path, device));
      const std::string planted = Picture(device, fixed.path);

      const RunResult run = device.RunUpdater(fixed.options, fixed.args);
      EXPECT_EQ(run.status, fixed.status) << run.err << device.RawSyslog();
      EXPECT_EQ(SecretState(device), secret);
      EXPECT_FALSE(device.Exists(kNologin));
      const bool stays =
          !fixed.written || plant.kind == Planted::kFifo || plant.kind == Planted::kDirectory;
      EXPECT_EQ(Picture(device, fixed.path), stays ? planted : fresh);
      if (fixed.path == std::string("/tmp/crontab_tmp")) {
        EXPECT_EQ(device.Read("/etc/crontab"), "1 2 * * * root keep\n");
        EXPECT_EQ(Picture(device, "/etc/crontab"),
                  "file with 1 names 0 644 [1 2 * * * root keep\n]");
      }
    }
  }
}

}  // namespace
