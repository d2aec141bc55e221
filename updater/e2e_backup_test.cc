// The backup of an update without -g on a simulated full board: each copy is
// compared with its partition (a bit that flipped while it was read is copied
// again), each restored partition with its copy; a complete backup is marked,
// and the next run after a power cut restores the flash from it instead of
// copying the half-written flash over it; a backup that is incomplete or not
// of this device is made afresh. A directory stands where the configuration
// migration removes a file, so the update ends with C:-17 and a roll-back,
// and the flash must end as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";
const std::string kBackup = std::string(kPackageDir) + "/b@ckup";

std::string Journal(const SimDevice& device) {
  return valt::test::ReadFile(device.dir() + "/journal.log");
}

// The default package, and a configuration migration that fails with a
// step that counts: the update writes the flash and rolls it back.
void MakeRolledBackUpdate(SimDevice& device) {
  device.MakeDefaultPackage();
  device.MakeDir("/usr/valt/etc");
  device.MakeDir("/usr/valt/etc/manutil.conf");
  device.MakeDir("/usr/valt/etc/manutil.conf/inside");
}

// The flash requests (journal lines whose target is a partition) of such a
// run without faults.
const std::vector<std::string>& CleanRequests() {
  static const std::vector<std::string>* const requests = [] {
    SimDevice device("full");
    MakeRolledBackUpdate(device);
    EXPECT_EQ(device.RunUpdater().status, 17) << device.RawSyslog();
    auto* lines = new std::vector<std::string>;
    std::istringstream journal(Journal(device));
    for (std::string line; std::getline(journal, line);) {
      if (line.find(" mtd") == line.find(' ')) lines->push_back(line);
    }
    return lines;
  }();
  return *requests;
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
  MakeRolledBackUpdate(device);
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
  const std::string journal = std::string("\n").append(Journal(device));
  for (const char* request : {"\nMEMUNLOCK ", "\nMEMERASE ", "\nwrite ", "\n0x40084D16 "}) {
    EXPECT_EQ(journal.find(request), std::string::npos) << request;
  }
  EXPECT_TRUE(device.FlashImage() == image);
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "differs from the partition"),
            std::vector<std::string>{"UPDTBackupOldPartition(N): backup of [/dev/mtd1] differs "
                                     "from the partition 3 counts"});
  EXPECT_EQ(Grep(log, "fail to backup old patch info").size(), 1u);
  EXPECT_FALSE(device.Exists(kBackup + "/complete"));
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
    MakeRolledBackUpdate(device);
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
      EXPECT_TRUE(device.Exists(kBackup + "/complete"));
    }
  }
}

// Power cuts and failures that leave the flash between the old and the new
// firmware, each followed by a run without faults: the flash ends as it was.
TEST(InterruptedUpdate, TheNextRunRestoresTheFlashFromTheCompleteBackup) {
  long middle_of_rd = 0, backup_read = 0;
  {
    std::vector<long> rd_writes;
    for (size_t i = 0; i < CleanRequests().size(); ++i) {
      const std::string& line = CleanRequests()[i];
      if (line.compare(0, 10, "write mtd2") == 0) rd_writes.push_back(static_cast<long>(i + 1));
      if (backup_read == 0 && line.compare(0, 9, "read mtd3") == 0) {
        backup_read = static_cast<long>(i + 1);
      }
    }
    ASSERT_FALSE(rd_writes.empty());
    middle_of_rd = rd_writes[rd_writes.size() / 4];  // the write step's, not the roll-back's
  }
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    bool backup_kept;  // the second run finds a complete backup
  };
  const Case cases[] = {
      {"a cut while rd.gz is written", {"--power-cut", std::to_string(middle_of_rd)}, true},
      {"a cut while AllLib.tgz is copied", {"--power-cut", std::to_string(backup_read)}, false},
      // Writing zImage fails three times and the roll-back cannot erase it.
      {"a roll-back that failed",
       {"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3",
        "--fail-erase", "mtd1:4"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDevice device("full");
    MakeRolledBackUpdate(device);
    const std::string image = device.FlashImage();
    const std::vector<FisEntry> fis = device.FisDirectory();
    const RunResult first = device.RunUpdater(c.faults);
    ASSERT_NE(first.status, 0);
    EXPECT_EQ(device.Exists(kBackup + "/complete"), c.backup_kept);
    const size_t log_before = device.UpdaterSyslog().size();

    const RunResult second = device.RunUpdater();
    ASSERT_EQ(second.status, 17) << second.err << device.RawSyslog();
    EXPECT_EQ(device.Progress(), "C:-17:" + kBlanks);
    EXPECT_EQ(device.FisDirectory(), fis);
    EXPECT_TRUE(device.FlashImage() == image) << "the flash is a mix of old and new";
    EXPECT_FALSE(device.Exists(kBackup));
    const std::vector<std::string> all = device.UpdaterSyslog();
    const std::vector<std::string> log(all.begin() + static_cast<long>(log_before), all.end());
    EXPECT_EQ(Grep(log, "is complete, the flash is restored from it").size(),
              c.backup_kept ? 1u : 0u);
    // Only an incomplete backup is made afresh.
    EXPECT_EQ(Grep(log, "szCmd=[/bin/rm -rf /volume1/upd@te/b@ckup; /bin/mkdir").size(),
              c.backup_kept ? 0u : 1u);
  }
}

TEST(InterruptedUpdate, ABackupOfAnotherDeviceIsMadeAfresh) {
  // Every copy a partition of another flash, each as large as this one's.
  struct Case {
    const char* what;
    std::string marker;
    bool short_copy;
  };
  const Case cases[] = {
      {"another model", "model=another_model\nfis=/dev/mtd7\n", false},
      {"another directory device", "", false},
      {"a copy of another size", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDevice device("full");
    MakeRolledBackUpdate(device);
    const std::string image = device.FlashImage();
    device.MakeDir(kBackup);
    for (const FisEntry& e : device.FisDirectory()) {
      std::string copy =
          e.name == "FIS Directory" ? device.PartitionBytes(e.name) : std::string(e.size, '\x5A');
      if (c.short_copy && e.name == "zImage") copy.pop_back();
      device.Write(kBackup + "/mtd_" + e.name, copy);
    }
    std::string marker = c.marker;
    if (marker.empty()) {
      marker = "model=" + device.DeviceModel() +
               (std::string(c.what) == "another directory device" ? "\nfis=/dev/mtd5\n"
                                                                  : "\nfis=/dev/mtd7\n");
    }
    device.Write(kBackup + "/complete", marker);

    const RunResult run = device.RunUpdater();
    ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();
    EXPECT_TRUE(device.FlashImage() == image);
    const std::vector<std::string> log = device.UpdaterSyslog();
    EXPECT_TRUE(Grep(log, "the flash is restored from it").empty());
    EXPECT_EQ(Grep(log, "szCmd=[/bin/rm -rf /volume1/upd@te/b@ckup; /bin/mkdir").size(), 1u);
  }
}

TEST(BackupMarker, NamesTheDeviceItWasMadeOnAndGoesFirst) {
  // The database service script runs after the write, while the backup is
  // still there: it keeps a copy of the marker.
  SimDevice device("full");
  MakeRolledBackUpdate(device);
  device.MakeDir("/usr/valt/etc/rc.d");
  device.Write("/usr/valt/etc/rc.d/S20pgsql.sh",
               "#!/bin/sh\n/bin/cp '" + kBackup + "/complete' /tmp/marker\n", 0755);
  const RunResult run = device.RunUpdater();
  ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Read("/tmp/marker"), "model=" + device.DeviceModel() + "\nfis=/dev/mtd7\n");
  EXPECT_FALSE(device.Exists(kBackup));
}

}  // namespace
}  // namespace updater_e2e
