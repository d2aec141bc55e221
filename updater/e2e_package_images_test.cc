// Package images that are not files of the package: a link (to a partition,
// a system file or a device), a FIFO, a directory or an empty file in an
// image's place is refused with 20 and a log line naming the image, on every
// road, before the backup is made or any partition unlocked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace updater_e2e
