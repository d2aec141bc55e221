// The M-Systems road on a simulated M-Systems flash: updates with and without
// re-partitioning, the repair of a flash a cut left without partitions, the
// roll-back after a failed write, every result code of
// the road, the junior board's refusal, a backup kept by a failed roll-back
// and restored by the next run, and package directories of any name.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

constexpr size_t kUnit = 16384;
const std::string kBlanks = "      ";
const std::string kPackage = kPackageDir;
const std::string kCongratulation = "Congratulation!! The update has been completed!!";
const std::string kVersionLine = "Upgrade from version 2.0.3.600 to version 2.0.3.601";

std::string Record(char phase, int number) {
  return std::string(1, phase) + ":" + std::to_string(number) + ":" + kBlanks;
}

std::string Failed(int code) {
  return "Failed to accomplish the update! (errno = " + std::to_string(code) + ")";
}

std::string Erased(size_t length) { return std::string(length, '\xFF'); }

// The flash as the driver holds it: its table and its bytes.
struct Flash {
  std::vector<FisEntry> table;
  std::string image;

  explicit Flash(const SimDevice& device)
      : table(device.FlashPartitions()), image(device.FlashImage()) {}
  std::string Bytes(int partition) const {
    const FisEntry& w = table.at(static_cast<size_t>(partition));
    return image.substr(w.flash_base, w.size);
  }
  std::vector<uint32_t> Units() const {
    std::vector<uint32_t> units;
    for (const FisEntry& w : table) units.push_back(static_cast<uint32_t>(w.size / kUnit));
    return units;
  }
};

// Partition i's bytes once the default package's zImage and rd.bin were
// written over the old ones (the flash is not erased on this road).
std::string WithDefaultImages(const Flash& before, int i) {
  std::string bytes = before.Bytes(i);
  if (i == 1 || i == 2) {
    const std::string image = i == 1 ? ImageBytes("zImage", 700000) : ImageBytes("rd.bin", 600000);
    bytes.replace(0, image.size(), image);
  }
  return bytes;
}

// The journal's lines of one request ("0x40044D18", "write", ...).
std::vector<std::string> Requests(const SimDevice& device, const std::string& request) {
  std::vector<std::string> lines;
  std::istringstream in(valt::test::ReadFile(device.dir() + "/journal.log"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, request.size() + 1, request + " ") == 0) lines.push_back(line);
  }
  return lines;
}

// Bytes written to the partition between the journal's format requests
// `after` and `after` + 1 (0: from the start).
uint64_t BytesWritten(const SimDevice& device, const std::string& partition, int after) {
  std::istringstream in(valt::test::ReadFile(device.dir() + "/journal.log"));
  std::string line;
  int formats = 0;
  uint64_t bytes = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("0x40044D18 ")) ++formats;
    if (formats != after || !line.starts_with("write " + partition + " ")) continue;
    bytes += std::stoull(line.substr(line.rfind(' ') + 1));
  }
  return bytes;
}

// The road's commands of one kind from the system log.
std::vector<std::string> Commands(const std::vector<std::string>& log, const std::string& kind) {
  return Grep(log, kind + "=[/bin/dd ");
}

std::string CopyCommand(const std::string& source, int partition, const std::string& more = "") {
  return "/bin/dd if=\"" + source + "\" of=\"/dev/mtd" + std::to_string(partition) + "\" bs=16384" +
         more;
}

const char* const kPartitions[] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                                   "vendor",  "valtcfg", "RedBoot Config", "FIS Directory"};
const char* const kImageFiles[] = {"RedBoot.msys", "zImage",  "rd.bin",         "AllLib.tgz",
                                   "vendor",       "valtcfg", "RedBoot Config", "FIS Directory"};

// The log line (after `prefix`) of a backup copy written back up to the
// partition's recorded data length.
std::string RestoreLine(const std::string& prefix, const Flash& old, int partition) {
  return prefix +
         CopyCommand(kPackage + "/b@ckup/mtd_" + kPartitions[partition], partition,
                     " count=" + std::to_string(old.table.at(partition).data_length) +
                         " iflag=count_bytes") +
         "]";
}

// The roll-back's commands: every partition from its backup copy.
std::vector<std::string> RollBackCommands(const Flash& old) {
  std::vector<std::string> commands;
  commands.reserve(8);
  for (int i = 0; i < 8; ++i)
    commands.push_back(RestoreLine("UPDTMSysRollBack(N): command=[", old, i));
  return commands;
}

std::vector<std::string> RecordsFromTo(char phase, int first, int last) {
  std::vector<std::string> records;
  for (int n = first; n <= last; n += 5) records.push_back(Record(phase, n));
  return records;
}

void Append(std::vector<std::string>* to, const std::vector<std::string>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

// An image one byte larger than zImage's 96 units: one unit more, which
// the partition with the most units to spare gives.
const std::string kGrownZImage = ImageBytes("zImage", 96 * kUnit + 1);

class PlainUpdate : public testing::TestWithParam<bool> {};

TEST_P(PlainUpdate, WritesOnlyThePackagesImages) {
  const bool group = GetParam();
  SimDevice device("full", "msys");
  device.MakeDefaultPackage();
  device.Write(kPackage + "/hda1.tgz", "archive");
  const Flash before(device);

  std::vector<std::string> records;
  const RunResult run = device.RunUpdaterTraced(
      {}, group ? std::vector<std::string>{"-g"} : std::vector<std::string>{}, &records);
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();

  std::vector<std::string> want = {Record('A', 0), Record('A', 10)};
  if (!group) want.push_back(Record('A', 100));
  Append(&want, {Record('P', 0), Record('P', 10), Record('P', 20)});
  if (!group) Append(&want, RecordsFromTo('P', 30, 65));
  // The final record repeats R:0 and is not written again.
  Append(&want, {Record('P', 60), Record('P', 70), Record('P', 75), Record('P', 100),
                 Record('C', 0), Record('C', 100), Record('R', 0)});
  EXPECT_EQ(records, want);

  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Commands(log, "szCmd"),
            (std::vector<std::string>{"szCmd=[" + CopyCommand(kPackage + "/zImage", 1) + "]",
                                      "szCmd=[" + CopyCommand(kPackage + "/rd.bin", 2) + "]"}));
  EXPECT_EQ(Grep(log, "skip updating").size(), 6u);
  EXPECT_TRUE(Grep(log, "RE-PARTITION").empty());
  EXPECT_TRUE(Requests(device, "0x40044D18").empty());
  EXPECT_EQ(Grep(log, "PATCHINFO: partition[zImage]"),
            std::vector<std::string>{
                "PATCHINFO: partition[zImage] file[zImage] start = [0x00040000] size[0x1572864] "
                "datalen=[0x000AAE60] nblock[43] balance[53] fneedupdate[1]"});

  const Flash after(device);
  EXPECT_EQ(after.table.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kPartitions[i]);
    EXPECT_EQ(after.table[i].flash_base, before.table[i].flash_base);
    EXPECT_EQ(after.table[i].size, before.table[i].size);
    EXPECT_TRUE(after.Bytes(i) == WithDefaultImages(before, i));
  }
  std::vector<std::string> lines = {"Start of the update..."};
  if (!group) lines.push_back(kVersionLine);
  lines.push_back(kCongratulation);
  EXPECT_EQ(device.UpdateLog(), lines);
  // After every patch attempt the archive moves and the backup goes.
  EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
  EXPECT_FALSE(device.Exists(kPackage + "/b@ckup"));
}

INSTANTIATE_TEST_SUITE_P(Road, PlainUpdate, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& group) {
                           return std::string(group.param ? "Group" : "Full");
                         });

TEST(Repartitioning, AGroupUpdateFormatsWithTheNewTableAndWritesEveryImage) {
  SimDevice device("full", "msys");
  const size_t lengths[] = {
      0x3a448, kGrownZImage.size(), 0xaee2c, 0x100000, 0x10000, 0x20000, 0x10000, 0x800};
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) files[kImageFiles[i]] = ImageBytes(kImageFiles[i], lengths[i]);
  device.MakePackage(device.NewerVersion(), files);

  std::vector<std::string> records;
  const RunResult run = device.RunUpdaterTraced({}, {"-g"}, &records);
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
  std::vector<std::string> want = {Record('A', 0),  Record('A', 10), Record('P', 0),
                                   Record('P', 10), Record('P', 20), Record('P', 60)};
  // The road's P:100 and the final R:0 repeat the record before them and are
  // not written again.
  Append(&want, RecordsFromTo('P', 65, 100));
  Append(&want, {Record('C', 0), Record('C', 100), Record('R', 0)});
  EXPECT_EQ(records, want);

  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "RE-PARTITION"),
            std::vector<std::string>{"UPDTMSysDoPatch(N): NEED RE-PARTITION!!"});
  std::vector<std::string> commands;
  commands.reserve(8);
  for (int i = 0; i < 8; ++i) {
    commands.push_back("szCmd=[" + CopyCommand(kPackage + "/" + kImageFiles[i], i) + "]");
  }
  EXPECT_EQ(Commands(log, "szCmd"), commands);
  EXPECT_EQ(Requests(device, "0x40044D18"),
            std::vector<std::string>{"0x40044D18 mtd0 0x3c7 0x0 0"});
  EXPECT_EQ(Requests(device, "0x40044D19").size(), 1u);

  // AllLib.tgz, with the most units to spare, gave one to zImage.
  const Flash after(device);
  EXPECT_EQ(after.Units(), (std::vector<uint32_t>{16, 97, 160, 599, 4, 32, 4, 4}));
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kPartitions[i]);
    const std::string& image = files[kImageFiles[i]];
    EXPECT_EQ(after.table[i].data_length, image.size());
    EXPECT_TRUE(after.Bytes(i) == image + Erased(after.table[i].size - image.size()));
  }
}

// A cut right after the format leaves a flash without partitions. The road
// recorded the planned table beside the package before formatting: the next
// run of that package gives the flash that table and writes every image,
// ending with a clean update's flash and table; a run that cannot fill the
// flash fails with 18 and says why, never R:0.
TEST(Repartitioning, ACutBetweenTheFormatAndTheNewTableIsRepairedByTheNextRun) {
  const size_t lengths[] = {
      0x3a448, kGrownZImage.size(), 0xaee2c, 0x100000, 0x10000, 0x20000, 0x10000, 0x800};
  std::map<std::string, std::string> files;
  for (int i = 0; i < 8; ++i) files[kImageFiles[i]] = ImageBytes(kImageFiles[i], lengths[i]);
  SimDevice clean("full", "msys");
  clean.MakePackage(clean.NewerVersion(), files);
  ASSERT_EQ(clean.RunUpdater({}, {"-g"}).status, 0) << clean.RawSyslog();
  const Flash updated(clean);
  long set_table = 0;
  long requests = 0;
  std::istringstream journal(valt::test::ReadFile(clean.dir() + "/journal.log"));
  for (std::string line; std::getline(journal, line);) {
    if (line.starts_with("0x9001")) continue;  // device system calls, no flash requests
    ++requests;
    if (line.starts_with("0x40044D19 ")) set_table = requests;
  }
  ASSERT_GT(set_table, 0);

  struct Case {
    const char* name;
    const char* remove;  // from the package before the second run
    std::vector<std::string> args;
    int status;
    std::string line;  // of the repair, in the second run's log
  };
  const Case cases[] = {
      {"the same group update",
       nullptr,
       {"-g"},
       0,
       "MSysRepairUnpartitioned(N): the flash has no partitions, it is formatted with the table "
       "[" +
           kPackage + "/p@rtitions] that an interrupted update planned"},
      {"the same package with a backup",
       nullptr,
       {},
       0,
       "MSysRepairUnpartitioned(N): the flash has no partitions, it is formatted with the table "
       "[" +
           kPackage + "/p@rtitions] that an interrupted update planned"},
      {"a package that lacks an image",
       "zImage",
       {"-g"},
       18,
       "MSysRepairUnpartitioned(N): the flash has no partitions and the package lacks [zImage] "
       "to fill them"},
      {"no planned table",
       "p@rtitions",
       {"-g"},
       18,
       "MSysRepairUnpartitioned(N): the flash has no partitions and no planned table [" + kPackage +
           "/p@rtitions] to give it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimDevice device("full", "msys");
    device.MakePackage(device.NewerVersion(), files);
    ASSERT_EQ(device.RunUpdater({"--power-cut", std::to_string(set_table)}, {"-g"}).status, 137);
    ASSERT_EQ(Flash(device).Units(), std::vector<uint32_t>(8, 0));
    if (c.remove != nullptr) device.Remove(kPackage + "/" + c.remove);

    const RunResult run = device.RunUpdater({}, c.args);
    EXPECT_EQ(run.status, c.status) << run.err << device.RawSyslog();
    EXPECT_EQ(Grep(device.UpdaterSyslog(), "MSysRepairUnpartitioned"),
              std::vector<std::string>{c.line});
    const Flash after(device);
    if (c.status == 0) {
      EXPECT_EQ(after.table, updated.table);
      EXPECT_TRUE(after.image == updated.image);
      EXPECT_FALSE(device.Exists(kPackage + "/p@rtitions"));
    } else {
      EXPECT_EQ(device.Progress(), Record('P', -c.status));
      EXPECT_EQ(after.Units(), std::vector<uint32_t>(8, 0));
    }
  }
}

// Without -g the package may lack images: after the format every partition
// is written, from the backup when the package lacks its image, up to its
// recorded data length, so that the driver reports the old data lengths and
// not full partitions. rd.gz gives zImage its unit and no longer holds its
// whole old partition: it takes its data, in whole units.
TEST(Repartitioning, PartitionsThePackageLacksAreWrittenFromTheBackup) {
  SimDevice device("full", "msys");
  device.MakePackage(device.NewerVersion(), {{"zImage", kGrownZImage}});
  const Flash before(device);

  const RunResult run = device.RunUpdater();
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
  const std::vector<std::string> log = device.UpdaterSyslog();
  std::vector<std::string> commands;
  commands.reserve(8);
  for (int i = 0; i < 8; ++i) {
    if (i == 1) {
      commands.push_back("szCmd=[" + CopyCommand(kPackage + "/zImage", 1) + "]");
    } else if (i == 2) {
      commands.push_back("szCmd=[" + CopyCommand(kPackage + "/b@ckup/mtd_rd.gz", 2, " count=44") +
                         "]");
    } else {
      commands.push_back(RestoreLine("szCmd=[", before, i));
    }
  }
  EXPECT_EQ(Commands(log, "szCmd"), commands);
  EXPECT_EQ(BytesWritten(device, "mtd2", 1), 44u * kUnit);

  const Flash after(device);
  EXPECT_EQ(after.Units(), (std::vector<uint32_t>{16, 97, 159, 600, 4, 32, 4, 4}));
  EXPECT_EQ(Requests(device, "0x40044D18").size(), 1u);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kPartitions[i]);
    std::string want = before.Bytes(i);
    if (i == 1) want = kGrownZImage + Erased(after.table[1].size - kGrownZImage.size());
    if (i == 2) want = want.substr(0, 44 * kUnit) + Erased(115 * kUnit);
    EXPECT_TRUE(after.Bytes(i) == want);
    uint32_t length = before.table[i].data_length;
    if (i == 1) length = static_cast<uint32_t>(kGrownZImage.size());
    if (i == 2) length = 44 * kUnit;
    EXPECT_EQ(after.table[i].data_length, length);
  }
  EXPECT_FALSE(device.Exists(kPackage + "/b@ckup"));
}

TEST(Repartitioning, AGroupUpdateLackingAnImageStopsBeforeTheFormat) {
  SimDevice device("full", "msys");
  device.MakePackage(device.NewerVersion(), {{"zImage", kGrownZImage}});
  const std::string image_before = device.FlashImage();
  const RunResult run = device.RunUpdater({}, {"-g"});
  EXPECT_EQ(run.status, 20) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), Record('P', -20));
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "does not exist"),
            std::vector<std::string>{
                "UPDTMSysDoPatch(N): failed to update. [RedBoot.msys] does not exist"});
  EXPECT_TRUE(Grep(log, "UPDTMSysRollBack").empty());
  EXPECT_TRUE(Requests(device, "0x40044D18").empty());
  EXPECT_TRUE(Requests(device, "write").empty());
  EXPECT_TRUE(device.FlashImage() == image_before);
}

struct FailedWriteCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::string fault;  // devsim's --fail-write
  int formats;        // the patch's and the roll-back's
  // The roll-back's lines that name a data length.
  std::vector<std::string> length_lines;
};

void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

class FailedWrite : public testing::TestWithParam<FailedWriteCase> {};

// A failed write ends with 20: the flash gets its old table again (a format
// with the old units when the patch had re-partitioned, or had written a
// partition past its old data length) and every partition
// its backup copy up to its data length, also those the patch never reached:
// the driver's table is the old one, data lengths too, so that a later
// re-partitioning update finds the units it needs.
TEST_P(FailedWrite, RollsBackEveryPartition) {
  const FailedWriteCase& c = GetParam();
  SimDevice device("full", "msys");
  device.MakePackage(device.NewerVersion(), c.files);
  device.Write(kPackage + "/hda1.tgz", "archive");
  const Flash before(device);

  const RunResult run = device.RunUpdater({"--fail-write", c.fault});
  ASSERT_EQ(run.status, 20) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), Record('P', -20));
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "fail to patch"),
            std::vector<std::string>{"UPDTMSysUpdate(N): fail to patch new binaries!!"});
  EXPECT_EQ(Commands(log, "UPDTMSysRollBack(N): command"), RollBackCommands(before));
  EXPECT_EQ(Grep(log, "reinstall library flag"),
            std::vector<std::string>{"UPDTMSysUpdate(N): Turn on the reinstall library flag...!!"});
  EXPECT_TRUE(Grep(log, "UPDTRollBack() fail").empty());
  EXPECT_EQ(Requests(device, "0x40044D18").size(), static_cast<size_t>(c.formats));
  EXPECT_EQ(Grep(log, "data length"), c.length_lines);
  EXPECT_EQ(device.UpdateLog(),
            (std::vector<std::string>{"Start of the update...", kVersionLine, Failed(20)}));

  const Flash after(device);
  EXPECT_EQ(after.table, before.table);
  EXPECT_TRUE(after.image == before.image) << "the flash differs from its old bytes";
  EXPECT_FALSE(device.Exists(kPackage + "/b@ckup"));
  EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");

  device.MakePackage(device.NewerVersion(), {{"zImage", kGrownZImage}});
  const RunResult repartitioning = device.RunUpdater();
  EXPECT_EQ(repartitioning.status, 0) << repartitioning.err << device.RawSyslog();
  EXPECT_EQ(Flash(device).Units(), (std::vector<uint32_t>{16, 97, 159, 600, 4, 32, 4, 4}));
}

INSTANTIATE_TEST_SUITE_P(
    Road, FailedWrite,
    testing::Values(FailedWriteCase{"in_place",
                                    {{"zImage", ImageBytes("zImage", 700000)},
                                     {"rd.bin", ImageBytes("rd.bin", 600000)}},
                                    "mtd2:1",
                                    0,
                                    {}},
                    // zImage grows past its old data length inside its
                    // partition; the driver lowers a data length only in a
                    // format, which the roll-back then makes with the old table.
                    FailedWriteCase{"grown_in_place",
                                    {{"zImage", ImageBytes("zImage", 900000)},
                                     {"rd.bin", ImageBytes("rd.bin", 600000)}},
                                    "mtd2:1",
                                    1,
                                    {"UPDTMSysRollBack(N): partition [zImage] has the data length "
                                     "[0x000DBBA0], beyond its old [0x000C5EDA]: the flash is "
                                     "formatted with the old table"}},
                    FailedWriteCase{"repartitioned", {{"zImage", kGrownZImage}}, "mtd3:1", 2, {}}),
    CaseName());

// The roll-back fails too: the backup, the only copy of the old partitions,
// stays and is named; the next run restores the flash from it (only the
// partitions that differ) and updates from there.
TEST(FailedRollBack, KeepsTheBackupAndTheNextRunRestoresFromIt) {
  SimDevice device("full", "msys");
  device.MakeDefaultPackage();
  const Flash before(device);

  // zImage is written whole, rd.gz's third write fails, and so does the
  // roll-back's first write (RedBoot's).
  const RunResult run = device.RunUpdater({"--fail-write", "mtd2:3", "--fail-write", "mtd0:1"});
  ASSERT_EQ(run.status, 20) << run.err << device.RawSyslog();
  std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "UPDTRollBack() fail"),
            std::vector<std::string>{"UPDTMSysUpdate: UPDTRollBack() fail"});
  EXPECT_EQ(Grep(log, "is kept"),
            std::vector<std::string>{"UPDTMSysUpdate(N): roll-back failed, the backup [" +
                                     kPackage + "/b@ckup] is kept"});
  EXPECT_EQ(Grep(log, "/bin/rm -rf").size(), 1u);  // the backup step's own, none after
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kPartitions[i]);
    EXPECT_TRUE(device.Read(kPackage + "/b@ckup/mtd_" + kPartitions[i]) == before.Bytes(i));
  }
  EXPECT_FALSE(Flash(device).image == before.image);

  const RunResult again = device.RunUpdater();
  ASSERT_EQ(again.status, 0) << again.err << device.RawSyslog();
  log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "interrupted update"),
            std::vector<std::string>{"UPDTMSysUpdate(N): the backup [" + kPackage +
                                     "/b@ckup] of an interrupted update is complete, the flash "
                                     "is restored from it"});
  EXPECT_EQ(Commands(log, "UPDTMSysRestoreFromBackup(N): command"),
            (std::vector<std::string>{
                RestoreLine("UPDTMSysRestoreFromBackup(N): command=[", before, 1),
                RestoreLine("UPDTMSysRestoreFromBackup(N): command=[", before, 2)}));
  const Flash after(device);
  EXPECT_EQ(after.table, before.table);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kPartitions[i]);
    EXPECT_TRUE(after.Bytes(i) == WithDefaultImages(before, i));
  }
  EXPECT_FALSE(device.Exists(kPackage + "/b@ckup"));
}

struct ResultCase {
  const char* name;
  const char* board;
  std::function<void(SimDevice&)> setup;
  std::vector<std::string> devsim_options;
  std::vector<std::string> args;
  int status;
  char phase;                       // of the last record
  std::vector<std::string> syslog;  // lines that must be there (line numbers as N)
  bool flash_untouched;
  bool archive_moved;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

std::function<void(SimDevice&)> PackageWith(const std::map<std::string, std::string>& files) {
  return [files](SimDevice& d) {
    d.MakePackage(d.NewerVersion(), files);
    d.Write(kPackage + "/hda1.tgz", "archive");
  };
}

std::function<void(SimDevice&)> DefaultPackage() {
  return PackageWith(
      {{"zImage", ImageBytes("zImage", 700000)}, {"rd.bin", ImageBytes("rd.bin", 600000)}});
}

// 126 units of the partitions the package does not replace, and AllLib.tgz.
std::function<void(SimDevice&)> AllLibOf(uint32_t units) {
  return PackageWith({{"AllLib.tgz", ImageBytes("AllLib.tgz", units * kUnit)}});
}

class ResultCodes : public testing::TestWithParam<ResultCase> {};

TEST_P(ResultCodes, EndTheRoadWithTheirRecordAndLines) {
  const ResultCase& c = GetParam();
  SimDevice device(c.board, "msys");
  c.setup(device);
  const Flash before(device);
  const RunResult run = device.RunUpdater(c.devsim_options, c.args);
  ASSERT_EQ(run.status, c.status) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), Record(c.phase, -c.status));
  const std::vector<std::string> log = device.UpdaterSyslog();
  for (const std::string& line : c.syslog) {
    EXPECT_FALSE(Grep(log, line).empty()) << "missing: " << line << "\n" << device.RawSyslog();
  }
  EXPECT_EQ(Grep(device.UpdateLog(), "Failed to accomplish"),
            std::vector<std::string>{Failed(c.status)});
  if (c.flash_untouched) {
    EXPECT_TRUE(Requests(device, "write").empty());
    EXPECT_TRUE(Requests(device, "0x40044D18").empty());
  }
  // Every way out leaves the old flash: untouched, or rolled back.
  const Flash after(device);
  EXPECT_EQ(after.table, before.table);
  EXPECT_TRUE(after.image == before.image);
  EXPECT_EQ(device.Exists("/volume1/ValtUpgrade.tar.gz"), c.archive_moved);
  EXPECT_EQ(device.Exists(kPackage + "/hda1.tgz"), !c.archive_moved);
}

const ResultCase kResultCases[] = {
    {"backup fails: 15",
     "full",
     DefaultPackage(),
     {"--fail-read", "1"},
     {},
     15,
     'P',
     {"UPDTMSysUpdate(N): fail to backup old patch info "},
     true,
     false},
    {"configuration migration fails: 17",
     "full",
     [](SimDevice& d) {
       DefaultPackage()(d);
       // The migration cannot remove a file that is a directory with content.
       d.MakeDir("/usr/valt/etc");
       d.MakeDir("/usr/valt/etc/manutil.conf");
       d.Write("/usr/valt/etc/manutil.conf/keep", "keep");
     },
     {},
     {},
     17,
     'C',
     {"UPDTMSysUpdate(N): Turn on the reinstall library flag...!!",
      "UPDTMSysRollBack: Finish updating [FIS Directory]"},
     false,
     true},
    {"junior board: 18, the table never read",
     "junior",
     DefaultPackage(),
     {},
     {},
     18,
     'P',
     {"UPDTMSysGetPartitionInfo(N): the board's partition table has 6 rows, the flash 8 "
      "partitions"},
     true,
     false},
    {"plan of 968 units: 19",
     "full",
     AllLibOf(842),
     {},
     {},
     19,
     'P',
     {"UPDTMSysInitPatchInfo(N): the binary size exceeds flash size limit(total = 968 blocks)",
      "UPDTMSysUpdate(N): fail to initialize patch info "},
     true,
     false},
    // 967 units pass the plan; the rebalancing then lacks the units.
    {"plan of 967 units: 20",
     "full",
     AllLibOf(841),
     {},
     {"-g"},
     20,
     'P',
     {"UPDTMSysDoPatch(N): NEED RE-PARTITION!!",
      "UPDTMSysDoPatch(N): failed to update. [RedBoot.msys] does not exist",
      "UPDTMSysUpdate(N): fail to patch new binaries!!"},
     true,
     true},
    {"write fails: 20",
     "full",
     DefaultPackage(),
     {"--fail-write", "mtd1:1"},
     {},
     20,
     'P',
     {"UPDTMSysUpdate(N): fail to patch new binaries!!",
      "UPDTMSysRollBack: Finish updating [FIS Directory]"},
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(MSystemsRoad, ResultCodes, testing::ValuesIn(kResultCases), CaseName());

TEST(JuniorBoard, IsRefusedBeforeAnyFlashRequest) {
  SimDevice device("junior", "msys");
  device.MakeDefaultPackage();
  ASSERT_EQ(device.RunUpdater({}, {"-g"}).status, 18) << device.RawSyslog();
  // Only the device's system calls: no table read, no partition opened.
  std::istringstream in(valt::test::ReadFile(device.dir() + "/journal.log"));
  std::string line;
  while (std::getline(in, line)) EXPECT_TRUE(line.starts_with("0x9001")) << line;
}

TEST(MSystemsRoad, APackageDirectoryOfAnyNameIsOneWordInEveryCommand) {
  // Blanks, quotes and shell syntax in the package directory's name: the
  // backup, writes, roll-back, archive move and backup removal touch that
  // directory and nothing else (a cut word would name the sibling
  // "/volume1/pkg").
  const std::string odd = "/volume1/pkg 'x' $NOVAR;`true` \"q\"";
  for (const bool group : {false, true}) {
    SCOPED_TRACE(group ? "-g" : "full");
    SimDevice device("full", "msys");
    device.MakePackage(device.NewerVersion(), {{"zImage", kGrownZImage}});
    device.Write(kPackage + "/hda1.tgz", "archive");
    ASSERT_EQ(rename(device.Host(kPackage).c_str(), device.Host(odd).c_str()), 0);
    device.MakeDir("/volume1/pkg");
    device.Write("/volume1/pkg/keep", "keep");
    const Flash before(device);

    // With -g the missing images stop it; without, the copies fill in.
    const RunResult run = device.Run({}, group ? std::vector<std::string>{odd + "/updater", "-g"}
                                               : std::vector<std::string>{odd + "/updater"});
    const std::vector<std::string> log = device.UpdaterSyslog();
    EXPECT_TRUE(Grep(log, "failed to execute").empty()) << device.RawSyslog();
    EXPECT_EQ(device.Read("/volume1/pkg/keep"), "keep");
    EXPECT_FALSE(device.Exists(odd + "/b@ckup"));
    EXPECT_EQ(device.Read("/volume1/ValtUpgrade.tar.gz"), "archive");
    if (group) {
      EXPECT_EQ(run.status, 20) << run.err << device.RawSyslog();
    } else {
      EXPECT_EQ(run.status, 0) << run.err << device.RawSyslog();
      EXPECT_TRUE(Flash(device).Bytes(1).substr(0, kGrownZImage.size()) == kGrownZImage);
    }
  }
}

}  // namespace
}  // namespace updater_e2e
