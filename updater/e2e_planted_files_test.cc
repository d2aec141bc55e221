// Files the updater writes as root in directories others may write to: what
// is planted at their paths (a FIFO, a symbolic or hard link to a system file)
// neither holds the update up nor turns a write onto another file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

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
  return "file with " + std::to_string(st.st_nlink) + " names";
}

TEST(PlantedFiles, TheProgressFileAndTheUpdateLogAreWrittenOnlyAsTheirOwnFiles) {
  for (const char* path : {"/tmp/update.progress", "/var/log/valtupdate.log"}) {
    for (const Plant& plant : kPlants) {
      SCOPED_TRACE(std::string(path) + ": " + plant.what);
      SimDevice device("full");
      device.MakeDefaultPackage();
      device.Write(kVictim, kVictimContent);
      ASSERT_EQ(plant.make(device.Host(path), device.Host(kVictim)), 0);
      const std::string before = Kind(device.Host(path));
      const RunResult run = device.RunUpdater({}, {"-h"});
      EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
      EXPECT_EQ(device.Read(kVictim), kVictimContent);
      EXPECT_EQ(Kind(device.Host(path)), before);
    }
  }
}

TEST(PlantedFiles, AFifoAtTheMessageFileFailsTheMessageAsAFileThatCannotBeWritten) {
  SimDevice device("full");
  device.SetInstalledVersion("2", "0", "3", "300");
  device.MakeDir("/initrd");
  device.MakeDefaultPackage();
  ASSERT_EQ(mkfifo(device.Host("/tmp/update.message").c_str(), 0666), 0);
  const RunResult run = device.RunUpdater({"--uptime", "301"}, {});
  EXPECT_EQ(run.status, 24) << run.err << device.RawSyslog();
  EXPECT_EQ(Kind(device.Host("/tmp/update.message")), "fifo");
}

}  // namespace
