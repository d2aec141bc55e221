// The backup of an update without -g on a simulated full board: each copy is
// compared with its partition (a bit that flipped while it was read is copied
// again), each restored partition with its copy. The update ends today with
// C:-17 and a roll-back, so the flash must end as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"
#include "tests/support/updater_sweep.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";
const std::string kBackup = std::string(kPackageDir) + "/b@ckup";

std::string Journal(const SimDevice& device) {
  return valt::test::ReadFile(device.dir() + "/journal.log");
}

// The flash requests of a clean run of the default package without -g.
const std::vector<std::string>& CleanRequests() {
  static const RoadSweep* const road = new RoadSweep(Road::kFull);
  return road->requests();
}

// How many reads of the partition a clean run makes before its last erase:
// the roll-back's reads of it come after.
long ReadsBeforeLastErase(const std::string& partition) {
  long reads = 0, before = 0;
  for (const std::string& line : CleanRequests()) {
    if (line.rfind("MEMERASE " + partition + " ", 0) == 0) before = reads;
    if (line.rfind("read " + partition + " ", 0) == 0) ++reads;
  }
  return before;
}

// --flip-read for every read of the partition from `first` on, enough for
// three tries of whatever reads it.
std::vector<std::string> FlipFrom(const std::string& partition, long first) {
  std::vector<std::string> options;
  for (long n = first; n < first + 400; ++n) {
    options.insert(options.end(), {"--flip-read", partition + ":" + std::to_string(n)});
  }
  return options;
}

TEST(BackupCopy, ABitFlippedWhileCopyingIsCopiedAgain) {
  SimDevice device("full");
  device.MakeDefaultPackage();
  const std::string image = device.FlashImage();
  // The first read of the kernel's partition is the backup's dd.
  const RunResult run = device.RunUpdater({"--flip-read", "mtd1:1"});
  ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();
  EXPECT_TRUE(device.FlashImage() == image) << "the roll-back restored a flipped bit";
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "error at offset"),
            std::vector<std::string>{"updater:N(UPDTBackupOldPartition) compare file "
                                     "[/volume1/upd@te/b@ckup/mtd_zImage] vs [/dev/mtd1] error at "
                                     "offset 0x0"});
  EXPECT_EQ(Grep(log, "of=\"/volume1/upd@te/b@ckup/mtd_zImage\"").size(), 2u);
}

TEST(BackupCopy, ACopyThatNeverMatchesFailsBeforeTheFlashIsTouched) {
  SimDevice device("full");
  device.MakeDefaultPackage();
  const std::string image = device.FlashImage();
  const RunResult run = device.RunUpdater(FlipFrom("mtd1", 1));
  ASSERT_EQ(run.status, 15) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "P:-15:" + kBlanks);
  const std::string journal = "\n" + Journal(device);
  for (const char* request : {"\nMEMUNLOCK ", "\nMEMERASE ", "\nwrite ", "\n0x40084D16 "}) {
    EXPECT_EQ(journal.find(request), std::string::npos) << request;
  }
  EXPECT_TRUE(device.FlashImage() == image);
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "differs from the partition"),
            std::vector<std::string>{"UPDTBackupOldPartition(N): backup of [/dev/mtd1] differs "
                                     "from the partition 3 counts"});
  EXPECT_EQ(Grep(log, "fail to backup old patch info").size(), 1u);
}

TEST(RollBackCopy, EachRestoredPartitionIsComparedWithItsCopy) {
  const long first = ReadsBeforeLastErase("mtd1") + 1;
  ASSERT_GT(first, 1);
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    bool restored;
  };
  const Case cases[] = {
      {"one flipped bit: written again", {"--flip-read", "mtd1:" + std::to_string(first)}, true},
      {"never the same: the backup stays", FlipFrom("mtd1", first), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDevice device("full");
    device.MakeDefaultPackage();
    const std::string image = device.FlashImage();
    const RunResult run = device.RunUpdater(c.faults);
    ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();
    const std::vector<std::string> log = device.UpdaterSyslog();
    EXPECT_EQ(Grep(log, "(UPDTRollBack) VALTMTDErasePartition(/dev/mtd1)").size(),
              c.restored ? 2u : 3u);
    if (c.restored) {
      EXPECT_TRUE(device.FlashImage() == image);
      EXPECT_TRUE(Grep(log, "UPDTRollBack() fail").empty());
      EXPECT_FALSE(device.Exists(kBackup));
    } else {
      EXPECT_EQ(Grep(log, "Try to Recover"),
                std::vector<std::string>{
                    "updater:N(UPDTRollBack) Try to Recover [/dev/mtd1] 3 counts failed ..."});
      EXPECT_EQ(Grep(log, "UPDTRollBack() fail").size(), 1u);
      EXPECT_TRUE(device.Exists(kBackup));
    }
  }
}

}  // namespace
}  // namespace updater_e2e
