// The updater's main roads on a simulated device: a group update that
// replaces kernel and ramdisk, and an update whose configuration migration
// fails and is rolled back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";
const std::string kCongratulation = "Congratulation!! The update has been completed!!";

// What a reader of the progress file sees after these records: each one is
// written at offset 0 without truncating the file.
std::string Overlay(const std::vector<std::string>& records) {
  std::string file;
  for (const std::string& r : records) {
    if (file.size() < r.size()) file.resize(r.size());
    file.replace(0, r.size(), r);
  }
  return file;
}

// Checks the records of the writing step: between "P:60" and the "P:100"
// after it, percentages that never fall within one try and stay within
// 60..100. Returns the records after it.
std::vector<std::string> CheckWritingRecords(const std::vector<std::string>& records,
                                             size_t first) {
  size_t i = first;
  int last = 60;
  for (; i < records.size(); ++i) {
    int percent = -1;
    if (sscanf(records[i].c_str(), "P:%d:", &percent) != 1) {
      ADD_FAILURE() << "not a writing record: " << records[i];
      break;
    }
    EXPECT_EQ(records[i], "P:" + std::to_string(percent) + ":" + kBlanks);
    EXPECT_GE(percent, 60);
    EXPECT_LE(percent, 100);
    EXPECT_GE(percent, last) << "at record " << i;
    // A record the file already holds is not written again.
    EXPECT_NE(records[i], records[i - 1]) << "at record " << i;
    last = percent;
    if (percent == 100) break;
  }
  return std::vector<std::string>(records.begin() + static_cast<long>(i) + 1, records.end());
}

std::string Erased(size_t length) { return std::string(length, '\xFF'); }

// The directory and the partitions after zImage and rd.gz were replaced by
// these images: new data lengths, the images erased behind them.
void ExpectNewImages(const SimDevice& device, const std::vector<FisEntry>& before,
                     const std::string& z_image, const std::string& rd_bin) {
  std::vector<FisEntry> expected = before;
  for (FisEntry& e : expected) {
    if (e.name == "zImage") e.data_length = static_cast<uint32_t>(z_image.size());
    if (e.name == "rd.gz") e.data_length = static_cast<uint32_t>(rd_bin.size());
  }
  EXPECT_EQ(device.FisDirectory(), expected);
  const std::string z_part = device.PartitionBytes("zImage");
  EXPECT_TRUE(z_part == z_image + Erased(z_part.size() - z_image.size()));
  const std::string rd_part = device.PartitionBytes("rd.gz");
  EXPECT_TRUE(rd_part == rd_bin + Erased(rd_part.size() - rd_bin.size()));
}

class GroupUpdate : public testing::TestWithParam<const char*> {};

TEST_P(GroupUpdate, ReplacesKernelAndRamdiskAndMovesTheArchive) {
  SimDevice device(GetParam());
  const std::string z_image = ImageBytes("zImage", 700000);
  const std::string rd_bin = ImageBytes("rd.bin", 600000);
  const std::string archive = ImageBytes("hda1.tgz", 5000);
  device.MakePackage({{"majorversion", "2"},
                      {"minorversion", "0"},
                      {"buildphase", "3"},
                      {"buildnumber", "601"},
                      {"unique", device.DeviceModel()}},
                     {{"zImage", z_image}, {"rd.bin", rd_bin}, {"hda1.tgz", archive}});
  const std::vector<FisEntry> before = device.FisDirectory();
  std::vector<std::string> untouched;
  for (const FisEntry& e : before) {
    // The directory's own partition is compared entry by entry below.
    if (e.name != "zImage" && e.name != "rd.gz" && e.name != "FIS Directory") {
      untouched.push_back(e.name);
    }
  }
  std::vector<std::string> untouched_bytes;
  untouched_bytes.reserve(untouched.size());
  for (const std::string& name : untouched) untouched_bytes.push_back(device.PartitionBytes(name));

  std::vector<std::string> records;
  const RunResult run = device.RunUpdaterTraced({}, {"-g"}, &records);
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();

  // Progress: no analysis and no backup with -g; R:0 once at the end (the
  // final record repeats it and is not written again).
  ASSERT_GE(records.size(), 12u);
  const std::vector<std::string> head(records.begin(), records.begin() + 6);
  EXPECT_EQ(head,
            (std::vector<std::string>{"A:0:" + kBlanks, "A:10:" + kBlanks, "P:0:" + kBlanks,
                                      "P:10:" + kBlanks, "P:20:" + kBlanks, "P:60:" + kBlanks}));
  const std::vector<std::string> tail = CheckWritingRecords(records, 6);
  EXPECT_EQ(tail,
            (std::vector<std::string>{"C:0:" + kBlanks, "C:100:" + kBlanks, "R:0:" + kBlanks}));
  EXPECT_EQ(device.Progress(), Overlay(records));
  EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");

  EXPECT_EQ(device.UpdateLog(),
            (std::vector<std::string>{"Start of the update...", kCongratulation}));
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "Start of the updater"),
            std::vector<std::string>{"main(N): Start of the updater..."});
  const std::string fis_device = device.board() == "junior" ? "/dev/mtd5" : "/dev/mtd7";
  const std::string board_line =
      device.board() == "junior" ? "This is junior" : "This is not junior";
  EXPECT_EQ(Grep(log, "gszDevMtdPartition"),
            std::vector<std::string>{board_line + ", gszDevMtdPartition=[" + fis_device + "]"});
  EXPECT_EQ(
      Grep(log, "number of partitions"),
      std::vector<std::string>{"number of partitions = [" + std::to_string(before.size()) + "]"});
  EXPECT_EQ(Grep(log, "[zImage]  0x"),
            std::vector<std::string>{device.board() == "junior"
                                         ? "[zImage]  0xFFE00000  0x000D0000  0x000C5EDA"
                                         : "[zImage]  0xFFC00000  0x000E0000  0x000C5EDA"});
  EXPECT_EQ(Grep(log, "Congratulation"), std::vector<std::string>{kCongratulation});
  EXPECT_TRUE(Grep(log, "Failed to accomplish").empty());
  EXPECT_TRUE(Grep(log, "b@ckup").size() == 1);  // only the removal command

  // Flash: the new images; every other partition as it was.
  ExpectNewImages(device, before, z_image, rd_bin);
  for (size_t i = 0; i < untouched.size(); ++i) {
    EXPECT_TRUE(device.PartitionBytes(untouched[i]) == untouched_bytes[i]) << untouched[i];
  }

  // The MTD driver's buffer asked for before the flash work and released after it.
  const std::string journal = valt::test::ReadFile(device.dir() + "/journal.log");
  const size_t allocated = journal.find("0x900195 - 0x1 0x0 0\n");
  EXPECT_NE(allocated, std::string::npos);
  EXPECT_NE(journal.find("0x900195 - 0x0 0x0 0\n", allocated), std::string::npos);

  // The archive moved to the volume; no backup left behind.
  EXPECT_TRUE(device.Read("/volume1/ValtUpgrade.tar.gz") == archive);
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/hda1.tgz"));
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
}

INSTANTIATE_TEST_SUITE_P(Boards, GroupUpdate, testing::Values("full", "junior"));

TEST(FullUpdate, FailedConfigurationMigrationRollsBackEveryWrittenPartition) {
  SimDevice device("full");
  device.MakeDefaultPackage();
  device.Write(std::string(kPackageDir) + "/hda1.tgz", "archive");
  const std::string image_before = device.FlashImage();
  const std::vector<FisEntry> fis = device.FisDirectory();
  const size_t partitions = fis.size();
  std::vector<std::string> old_bytes;
  old_bytes.reserve(fis.size());
  for (const FisEntry& e : fis) old_bytes.push_back(device.PartitionBytes(e.name));
  // The database service script runs after the write, while the backup is
  // still there: it keeps a copy of it for the checks below.
  device.MakeDir("/usr/valt/etc");
  device.MakeDir("/usr/valt/etc/rc.d");
  device.Write("/usr/valt/etc/rc.d/S20pgsql.sh",
               "#!/bin/sh\n/bin/cp -R '" + std::string(kPackageDir) + "/b@ckup' /tmp/backup\n",
               0755);
  // A directory where the migration removes a file: a step that counts fails.
  device.MakeDir("/usr/valt/etc/manutil.conf");
  device.MakeDir("/usr/valt/etc/manutil.conf/inside");

  std::vector<std::string> records;
  const RunResult run = device.RunUpdaterTraced({}, {}, &records);
  ASSERT_EQ(run.status, 17) << run.err << device.RawSyslog();

  // Analysis, a backup record per partition, the write, then the failed
  // configuration step.
  std::vector<std::string> expected_head = {"A:0:" + kBlanks, "A:10:" + kBlanks, "A:100:" + kBlanks,
                                            "P:0:" + kBlanks, "P:10:" + kBlanks, "P:20:" + kBlanks};
  for (size_t i = 0; i < partitions; ++i) {
    expected_head.push_back("P:" + std::to_string(30 + 5 * i) + ":" + kBlanks);
  }
  expected_head.push_back("P:60:" + kBlanks);
  ASSERT_GE(records.size(), expected_head.size());
  EXPECT_EQ(std::vector<std::string>(records.begin(),
                                     records.begin() + static_cast<long>(expected_head.size())),
            expected_head);
  EXPECT_EQ(CheckWritingRecords(records, expected_head.size()),
            (std::vector<std::string>{"C:0:" + kBlanks, "C:-17:" + kBlanks}));
  EXPECT_EQ(device.Progress(), "C:-17:" + kBlanks);

  EXPECT_EQ(device.UpdateLog(),
            (std::vector<std::string>{"Start of the update...",
                                      "Upgrade from version 2.0.3.600 to version 2.0.3.601",
                                      "Failed to accomplish the update! (errno = 17)"}));
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "(UPDTUpdateConfig)"),
            (std::vector<std::string>{"updater:N(UPDTUpdateConfig) Failed to update "
                                      "[/usr/valt/etc/manutil.conf], errno=(21)[Is a directory]"}));
  EXPECT_EQ(Grep(log, "reinstall library flag").size(), 2u);  // after the write and the roll-back
  EXPECT_TRUE(Grep(log, "UPDTRollBack() fail").empty());
  EXPECT_EQ(Grep(log, "Failed to accomplish"),
            std::vector<std::string>{"Failed to accomplish the update! (errno = 17)"});

  // The backup held every partition as it was before the update.
  for (size_t i = 0; i < fis.size(); ++i) {
    SCOPED_TRACE(fis[i].name);
    EXPECT_TRUE(device.Read("/tmp/backup/mtd_" + fis[i].name) == old_bytes[i]);
  }

  // Every written partition and its directory entry hold their old bytes.
  EXPECT_TRUE(device.FlashImage() == image_before);
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
  EXPECT_EQ(device.Read(std::string(kPackageDir) + "/hda1.tgz"), "archive");
  EXPECT_FALSE(device.Exists("/volume1/ValtUpgrade.tar.gz"));
}

TEST(FullUpdate, FailedRollBackKeepsTheBackupOfEveryPartition) {
  // Writing zImage fails three times; the roll-back cannot erase it. The
  // backup is then the only copy of the old partitions: it stays, named in
  // the system log.
  SimDevice device("full");
  device.MakeDefaultPackage();
  const std::vector<FisEntry> fis = device.FisDirectory();
  std::vector<std::string> old_bytes;
  old_bytes.reserve(fis.size());
  for (const FisEntry& e : fis) old_bytes.push_back(device.PartitionBytes(e.name));

  const RunResult run = device.RunUpdater({"--fail-write", "mtd1:1", "--fail-write", "mtd1:2",
                                           "--fail-write", "mtd1:3", "--fail-erase", "mtd1:4"});
  ASSERT_EQ(run.status, 20) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "P:-20:" + kBlanks);
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "UPDTRollBack() fail"),
            std::vector<std::string>{"main: UPDTRollBack() fail"});
  EXPECT_EQ(Grep(log, "is kept"),
            std::vector<std::string>{"main(N): roll-back failed, the backup [" +
                                     std::string(kPackageDir) + "/b@ckup] is kept"});
  EXPECT_TRUE(Grep(log, "/bin/rm -rf").size() == 1);  // the backup step's own, none after
  for (size_t i = 0; i < fis.size(); ++i) {
    SCOPED_TRACE(fis[i].name);
    EXPECT_TRUE(device.Read(std::string(kPackageDir) + "/b@ckup/mtd_" + fis[i].name) ==
                old_bytes[i]);
  }
}

// Writing zImage fails three times: result 20, and the roll-back gives every
// marked partition (rd.gz too, which the patch never reached) and its
// directory entry the old bytes again.
class FailedWrite : public testing::TestWithParam<const char*> {};

TEST_P(FailedWrite, RollsBackEveryMarkedPartition) {
  SimDevice device(GetParam());
  device.MakeDefaultPackage();
  const std::string image_before = device.FlashImage();
  const std::vector<FisEntry> fis_before = device.FisDirectory();

  const RunResult run = device.RunUpdater(
      {"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3"});
  ASSERT_EQ(run.status, 20) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "P:-20:" + kBlanks);
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "Try to Erase MTD Partition"),
            (std::vector<std::string>{
                "updater:N(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [0/3]...",
                "updater:N(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [1/3]...",
                "updater:N(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [2/3]..."}));
  EXPECT_EQ(
      Grep(log, "VALTMTDErasePartition(/dev/mtd"),
      (std::vector<std::string>{"updater:N(UPDTRollBack) VALTMTDErasePartition(/dev/mtd1)...",
                                "updater:N(UPDTRollBack) VALTMTDErasePartition(/dev/mtd2)..."}));
  EXPECT_TRUE(Grep(log, "UPDTRollBack() fail").empty());
  EXPECT_EQ(device.FisDirectory(), fis_before);
  EXPECT_TRUE(device.FlashImage() == image_before) << "the flash differs from its old bytes";
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
}

INSTANTIATE_TEST_SUITE_P(Boards, FailedWrite, testing::Values("full", "junior"));

// The 1-based index, among the flash requests of a journal, of the middle
// write to the partition; 0 when there is none.
long MiddleWriteRequest(const std::string& journal, const std::string& partition) {
  static const char* const kFlashRequests[] = {
      "read",       "write",      "MEMGETINFO", "MEMERASE",   "MEMLOCK",   "MEMUNLOCK",
      "0x40084D16", "0x401C4D17", "0x40044D18", "0x40044D19", "0x80044D1A"};
  std::vector<long> writes;
  long index = 0;
  size_t start = 0;
  while (start < journal.size()) {
    size_t end = journal.find('\n', start);
    if (end == std::string::npos) end = journal.size();
    const std::string line = journal.substr(start, end - start);
    start = end + 1;
    const std::string request = line.substr(0, line.find(' '));
    bool flash = false;
    for (const char* r : kFlashRequests) flash = flash || request == r;
    if (!flash) continue;
    ++index;
    if (line.compare(0, 7 + partition.size(), "write " + partition + " ") == 0) {
      writes.push_back(index);
    }
  }
  return writes.empty() ? 0 : writes[writes.size() / 2];
}

TEST(GroupUpdatePowerCut, ASecondRunOfTheSamePackageCompletes) {
  // Where the middle of rd.gz's writing falls, from a run without the cut.
  long cut_at = 0;
  {
    SimDevice reference("full");
    reference.MakeDefaultPackage();
    ASSERT_EQ(reference.RunUpdater({}, {"-g"}).status, 0);
    cut_at = MiddleWriteRequest(valt::test::ReadFile(reference.dir() + "/journal.log"), "mtd2");
    ASSERT_GT(cut_at, 0);
  }
  SimDevice device("full");
  device.MakeDefaultPackage();
  const std::vector<FisEntry> before = device.FisDirectory();
  const RunResult cut = device.RunUpdater({"--power-cut", std::to_string(cut_at)}, {"-g"});
  EXPECT_NE(cut.status, 0);
  // The cut left rd.gz half written.
  const std::string rd_bin = ImageBytes("rd.bin", 600000);
  const std::string rd_cut = device.PartitionBytes("rd.gz");
  EXPECT_FALSE(rd_cut.compare(0, rd_bin.size(), rd_bin) == 0);

  const RunResult again = device.RunUpdater({}, {"-g"});
  ASSERT_EQ(again.status, 0) << again.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");
  ExpectNewImages(device, before, ImageBytes("zImage", 700000), rd_bin);
}

TEST(FullUpdate, APackageDirectoryOfAnyNameIsOneWordInEveryCommand) {
  // Blanks, quotes and shell syntax in the package directory's name: the
  // backup, roll-back, archive move and backup removal touch that directory
  // and nothing else (a cut word would name the sibling "/volume1/pkg").
  const std::string odd = "/volume1/pkg 'x' $NOVAR;`true` \"q\"";
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "-g" : "full");
    SimDevice device("full");
    device.MakeDefaultPackage();
    device.Write(std::string(kPackageDir) + "/hda1.tgz", "archive");
    ASSERT_EQ(rename(device.Host(kPackageDir).c_str(), device.Host(odd).c_str()), 0);
    device.MakeDir("/volume1/pkg");
    device.Write("/volume1/pkg/keep", "keep");
    const std::string image_before = device.FlashImage();

    const RunResult run = device.Run({}, group ? std::vector<std::string>{odd + "/updater", "-g"}
                                               : std::vector<std::string>{odd + "/updater"});
    const std::vector<std::string> log = device.UpdaterSyslog();
    // (The media database's commands fail on their own: no server runs.)
    EXPECT_TRUE(Grep(Grep(log, "failed to execute"), "/volume1/pkg").empty()) << device.RawSyslog();
    EXPECT_EQ(device.Read("/volume1/pkg/keep"), "keep");
    EXPECT_FALSE(device.Exists(odd + "/b@ckup"));
    if (group) {
      EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
      EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
    } else {
      EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
      EXPECT_FALSE(device.FlashImage() == image_before);
      EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
    }
  }
}

}  // namespace
}  // namespace updater_e2e
