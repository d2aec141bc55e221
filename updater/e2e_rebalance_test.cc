// An update whose ramdisk has grown one byte beyond its partition, on a
// simulated full board: the rebalancing takes a block from AllLib.tgz (the
// partition with the most room), moves AllLib.tgz up one block and writes it
// from its backup copy; the run ends as the configuration step lets it, and a
// roll-back puts the old placement back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line) return true;
  }
  return false;
}

TEST(RebalancedUpdate, TheRamdiskTakesABlockFromAllLibAndTheOldPlacementComesBack) {
  SimDevice device("full");
  const std::string flash_before = device.FlashImage();
  const std::vector<FisEntry> before = device.FisDirectory();
  const std::string alllib = device.PartitionBytes("AllLib.tgz").substr(0, 0x180000);
  const std::string rd_bin = ImageBytes("rd.bin", 0xc0001);
  device.MakePackage({{"majorversion", "2"},
                      {"minorversion", "0"},
                      {"buildphase", "3"},
                      {"buildnumber", "601"},
                      {"unique", device.DeviceModel()}},
                     {{"rd.bin", rd_bin}});

  const RunResult run = device.RunUpdater();

  // The write step: both partitions placed anew and entered in the directory.
  const std::string journal = valt::test::ReadFile(device.dir() + "/journal.log");
  for (const char* line :
       {"0x40084D16 mtd2 0xffce0000 0xd0000 0\n", "0x40084D16 mtd3 0xffdb0000 0x190000 0\n",
        "0x401C4D17 mtd7 0xffce0000 0xd0000 0\n", "0x401C4D17 mtd7 0xffdb0000 0x190000 0\n"}) {
    EXPECT_NE(journal.find(line), std::string::npos) << line;
  }
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_TRUE(Has(log, "UPDTDoPatch(N): NEED RESIZE THE PARTITION"));
  EXPECT_TRUE(Has(log, "UPDTDoPatch: Finish updating [AllLib.tgz]"));
  EXPECT_FALSE(Has(log, "UPDTDoPatch(N): fail to resize"));

  if (run.status == 17) {
    // The configuration step failed: every marked partition and its entry
    // have their old bytes again.
    EXPECT_TRUE(Has(log,
                    "UPDTRollBack(N): command=[/bin/dd if=\"/volume1/upd@te/b@ckup/"
                    "mtd_AllLib.tgz\" of=\"/dev/mtd3\" bs=131072]"));
    EXPECT_EQ(device.FisDirectory(), before);
    EXPECT_TRUE(device.FlashImage() == flash_before) << "the flash differs from its old bytes";
    EXPECT_EQ(device.Progress(), "C:-17:      ");
  } else {
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<FisEntry> expected = before;
    for (FisEntry& e : expected) {
      if (e.name == "rd.gz") e = {"rd.gz", 0xffce0000, 0xd0000, 0xc0001};
      if (e.name == "AllLib.tgz") e = {"AllLib.tgz", 0xffdb0000, 0x190000, 0x180000};
    }
    EXPECT_EQ(device.FisDirectory(), expected);
    EXPECT_TRUE(device.PartitionBytes("rd.gz").substr(0, rd_bin.size()) == rd_bin);
    EXPECT_TRUE(device.PartitionBytes("AllLib.tgz").substr(0, alllib.size()) == alllib);
  }
}

}  // namespace
}  // namespace updater_e2e
