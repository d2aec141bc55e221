// Package images that are not files of the package: a link (to a partition,
// a system file or a device), a FIFO, a directory or an empty file in an
// image's place is refused with 20 and a log line naming the image, on every
// road, before the backup is made or any partition unlocked. An image
// changed after those checks, while the flash is written, never puts other
// bytes into a partition.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kImage = std::string(kPackageDir) + "/zImage";
const std::string kNoFile = "package image [" + kImage + "] is no regular file of the package";

struct ImageCase {
  const char* name;
  std::function<int(const std::string& host_path)> make;
  std::string line;  // the refusal, after the function's name
};

int LinkTo(const char* target, const std::string& path) { return symlink(target, path.c_str()); }

const ImageCase kImageCases[] = {
    {"link to a partition", [](const std::string& p) { return LinkTo("/dev/mtd0", p); }, kNoFile},
    {"link to a system file", [](const std::string& p) { return LinkTo("/etc/valtinfo.conf", p); },
     kNoFile},
    {"link to /dev/zero", [](const std::string& p) { return LinkTo("/dev/zero", p); }, kNoFile},
    {"link to /dev/urandom", [](const std::string& p) { return LinkTo("/dev/urandom", p); },
     kNoFile},
    {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644); }, kNoFile},
    {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0755); }, kNoFile},
    {"empty file", [](const std::string& p) { return valt::test::WriteWholeFile(p, "") ? 0 : -1; },
     "package image [" + kImage + "] is empty"},
};

struct Road {
  const char* name;
  const char* flash;
  bool group;
  const char* function;  // that logs the refusal
};

const Road kRoads[] = {{"FIS", "fis", false, "main"},
                       {"FIS -g", "fis", true, "main"},
                       {"M-Systems", "msys", false, "UPDTMSysUpdate"},
                       {"M-Systems -g", "msys", true, "UPDTMSysUpdate"}};

// Flash requests that change the flash or open its partitions for that.
bool FlashTouched(const std::string& journal) {
  std::istringstream in(journal);
  for (std::string line; std::getline(in, line);) {
    for (const char* request :
         {"MEMUNLOCK ", "MEMERASE ", "write ", "0x40084D16 ", "0x401C4D17 ", "0x40044D18 "}) {
      if (line.starts_with(request)) return true;
    }
  }
  return false;
}

// The log's last lines, where a run tells why it ended.
std::string LastLines(const std::vector<std::string>& log) {
  std::string text;
  for (size_t i = log.size() > 4 ? log.size() - 4 : 0; i < log.size(); ++i) text += log[i] + "\n";
  return text;
}

TEST(PackageImages, AnImageThatIsNoFileOfThePackageIsRefusedBeforeTheFlashIsTouched) {
  for (const Road& road : kRoads) {
    for (const ImageCase& c : kImageCases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      SimDevice device("full", road.flash);
      device.MakeDefaultPackage();
      device.Remove(kImage);
      ASSERT_EQ(c.make(device.Host(kImage)), 0);
      const std::string image = device.FlashImage();

      const RunResult run = device.RunUpdater(
          {}, road.group ? std::vector<std::string>{"-g"} : std::vector<std::string>{});
      EXPECT_EQ(run.status, 20) << run.err << device.RawSyslog();
      EXPECT_EQ(device.Progress(), "P:-20:      ");
      EXPECT_EQ(Grep(device.UpdaterSyslog(), "package image ["),
                std::vector<std::string>{std::string(road.function) + "(N): " + c.line});
      EXPECT_FALSE(FlashTouched(valt::test::ReadFile(device.dir() + "/journal.log")));
      EXPECT_TRUE(device.FlashImage() == image);
      EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
    }
  }
}

// rd.bin changed just before the first write to the flash (zImage's), after
// every check: each image was opened once at its check and is written and
// read back from that descriptor, so a new name at the image's place (a link,
// a FIFO) changes nothing, while the checked file itself grown or cut fails
// the write: no run writes bytes it did not check, reports success over
// them, or hangs.
TEST(PackageImages, AnImageChangedAfterItsChecksIsWrittenAsCheckedOrFails) {
  const std::string rd_bin = std::string(kPackageDir) + "/rd.bin";
  struct Change {
    const char* name;
    const char* command;  // a shell command on the image's host path, "$1"
    bool written;         // else the run fails
  };
  const Change kChanges[] = {
      {"link to a root file", "ln -sfn /etc/valtinfo.conf \"$1\"", true},
      {"link to /dev/mtd0", "ln -sfn /dev/mtd0 \"$1\"", true},
      {"grown", "yes grown | head -c 650000 > \"$1\"", false},
      {"cut", "truncate -s 1000 \"$1\"", false},
      {"FIFO", "rm -f \"$1\" && mkfifo \"$1\"", true},
  };
  const std::string zimage = ImageBytes("zImage", 700000);
  const std::string rd = ImageBytes("rd.bin", 600000);
  for (const Road& road : kRoads) {
    for (const Change& c : kChanges) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      SimDevice device("full", road.flash);
      device.MakeDefaultPackage();
      const std::string image = device.FlashImage();
      const std::vector<FisEntry> table = device.FlashPartitions();

      const std::string hook =
          "1=sh -c '" + std::string(c.command) + "' - '" + device.Host(rd_bin) + "'";
      // A watchdog: a run that waits for ever is killed (status 137).
      std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "60",
                                          kUpdaterInPackage};
      if (road.group) command.push_back("-g");
      const RunResult run = device.Run({"--before-write", hook}, command);
      if (c.written) {
        EXPECT_EQ(run.status, 0) << LastLines(device.UpdaterSyslog());
        EXPECT_TRUE(device.Progress().starts_with("R:0:")) << device.Progress();
        std::string zimage_window;
        std::string rd_window;
        uint32_t zimage_length = 0;
        uint32_t rd_length = 0;
        // The directory takes each written image's length; the M-Systems
        // driver's data length only grows, by the bytes written.
        uint32_t zimage_expected = static_cast<uint32_t>(zimage.size());
        uint32_t rd_expected = static_cast<uint32_t>(rd.size());
        if (std::string(road.flash) == "fis") {
          zimage_window = device.PartitionBytes("zImage");
          rd_window = device.PartitionBytes("rd.gz");
          for (const FisEntry& entry : device.FisDirectory()) {
            if (entry.name == "zImage") zimage_length = entry.data_length;
            if (entry.name == "rd.gz") rd_length = entry.data_length;
          }
        } else {
          const std::string flash = device.FlashImage();
          const std::vector<FisEntry> now = device.FlashPartitions();
          zimage_window = flash.substr(now.at(1).flash_base, now.at(1).size);
          rd_window = flash.substr(now.at(2).flash_base, now.at(2).size);
          zimage_length = now.at(1).data_length;
          rd_length = now.at(2).data_length;
          zimage_expected = std::max(zimage_expected, table.at(1).data_length);
          rd_expected = std::max(rd_expected, table.at(2).data_length);
        }
        EXPECT_EQ(zimage_length, zimage_expected);
        EXPECT_EQ(rd_length, rd_expected);
        EXPECT_TRUE(zimage_window.compare(0, zimage.size(), zimage) == 0);
        EXPECT_TRUE(rd_window.compare(0, rd.size(), rd) == 0) << "rd.gz holds other bytes";
      } else {
        EXPECT_EQ(run.status, 20) << LastLines(device.UpdaterSyslog());
        EXPECT_EQ(device.Progress(), "P:-20:      ");
        if (!road.group) {
          EXPECT_TRUE(device.FlashImage() == image) << "not rolled back";
          EXPECT_EQ(device.FlashPartitions(), table);
        }
      }
    }
  }
}

}  // namespace
}  // namespace updater_e2e
