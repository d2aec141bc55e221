// The FIS directory before the flash is touched, on a simulated full board:
// a group update cut off between growing rd.gz and moving AllLib.tgz up
// leaves two windows sharing a block, which the next group update completes
// (or, where it cannot, refuses with result 19); every written partition is
// read back once more before success, a mismatch there read again up to three
// times; and a package's "FIS Directory" image that the boot loader could not
// use, or that does not describe the flash as the update leaves it, is
// refused before anything is unlocked.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devsim/flash/fis_directory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"
#include "tests/support/updater_sweep.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";

// True when the journal, from `from` on, holds no request that changes the
// flash.
bool FlashUntouchedSince(const std::string& journal, size_t from) {
  const std::string tail = std::string("\n").append(journal, from);
  for (const char* request :
       {"\nMEMUNLOCK ", "\nMEMERASE ", "\nwrite ", "\n0x40084D16 ", "\n0x401C4D17 "}) {
    if (tail.find(request) != std::string::npos) return false;
  }
  return true;
}

std::string Journal(const SimDevice& device) {
  return valt::test::ReadFile(device.dir() + "/journal.log");
}

// The 1-based index of the first flash request of the road's clean run that
// starts with `line`; 0 when there is none.
long RequestIndex(const RoadSweep& road, const std::string& line) {
  for (size_t i = 0; i < road.requests().size(); ++i) {
    if (road.requests()[i].compare(0, line.size(), line) == 0) return static_cast<long>(i + 1);
  }
  return 0;
}

class InterruptedMove : public testing::Test {
 protected:
  // A group update whose rd.bin needs one block more than rd.gz has: the
  // rebalancing moves AllLib.tgz up one block, which the package carries too.
  void SetUp() override {
    device_.MakePackage(device_.NewerVersion(), {{"rd.bin", rd_bin_}, {"AllLib.tgz", alllib_}});
    before_ = device_.FisDirectory();
  }

  // Cuts the power right after rd.gz's new entry: rd.gz has grown into
  // AllLib.tgz's first block, whose entry still starts there.
  void CutAfterTheGrownEntry() {
    const RoadSweep road(Road::kGroupMoved);
    const long entry = RequestIndex(road, "0x401C4D17 mtd7 0xffce0000 0xd0000 ");
    ASSERT_GT(entry, 0);
    ASSERT_EQ(device_.RunUpdater({"--power-cut", std::to_string(entry + 1)}, {"-g"}).status, 137);
    const std::vector<FisEntry> cut = device_.FisDirectory();
    ASSERT_EQ(cut[2], (FisEntry{"rd.gz", 0xffce0000, 0xd0000, 0xc0001}));
    ASSERT_EQ(cut[3], before_[3]);  // AllLib.tgz as it was: the windows share 0xffda0000
  }

  SimDevice device_{"full"};
  const std::string rd_bin_ = ImageBytes("rd.bin", 0xc0001);
  const std::string alllib_ = ImageBytes("AllLib.tgz", 0x180000);
  std::vector<FisEntry> before_;
};

TEST_F(InterruptedMove, TheNextGroupUpdateCompletesTheMove) {
  CutAfterTheGrownEntry();
  const RunResult again = device_.RunUpdater({}, {"-g"});
  ASSERT_EQ(again.status, 0) << again.err << device_.RawSyslog();
  EXPECT_EQ(device_.Progress(), "R:0:" + kBlanks + "  ");
  std::vector<FisEntry> expected = before_;
  expected[2] = {"rd.gz", 0xffce0000, 0xd0000, 0xc0001};
  expected[3] = {"AllLib.tgz", 0xffdb0000, 0x190000, 0x180000};
  EXPECT_EQ(device_.FisDirectory(), expected);
  const std::string rd_part = device_.PartitionBytes("rd.gz");
  EXPECT_TRUE(rd_part == rd_bin_ + std::string(rd_part.size() - rd_bin_.size(), '\xFF'));
  const std::string alllib_part = device_.PartitionBytes("AllLib.tgz");
  EXPECT_TRUE(alllib_part == alllib_ + std::string(alllib_part.size() - alllib_.size(), '\xFF'));
  const std::vector<std::string> log = device_.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "moves to"),
            std::vector<std::string>{"UPDTCheckFisDirectory(N): partition [AllLib.tgz] moves to "
                                     "[0xFFDB0000] size [0x00190000] behind partition [rd.gz] as "
                                     "an interrupted update left it"});
  // Both partitions were read back once more before success was reported.
  EXPECT_EQ(Grep(log, "once more"),
            (std::vector<std::string>{
                "updater:N(UPDTDoPatch) Verify MTD Partition(/dev/mtd2) once more...",
                "updater:N(UPDTDoPatch) Verify MTD Partition(/dev/mtd3) once more..."}));
}

TEST_F(InterruptedMove, ARunThatCannotCompleteItRefusesBeforeTouchingTheFlash) {
  struct Case {
    const char* what;
    bool without_alllib;  // the package no longer carries AllLib.tgz
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a group update without the moved partition's image", true, {"-g"}},
      // A backup made now would hold the half-moved partition.
      {"an update with a backup", false, {}},
  };
  CutAfterTheGrownEntry();
  const std::string image = device_.FlashImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.without_alllib) device_.Remove(std::string(kPackageDir) + "/AllLib.tgz");
    const size_t journal_before = Journal(device_).size();
    const RunResult run = device_.RunUpdater({}, c.args);
    EXPECT_EQ(run.status, 19) << run.err << device_.RawSyslog();
    EXPECT_EQ(device_.Progress(), "P:-19:" + kBlanks);
    EXPECT_TRUE(FlashUntouchedSince(Journal(device_), journal_before));
    EXPECT_TRUE(device_.FlashImage() == image);
    EXPECT_FALSE(device_.Exists(std::string(kPackageDir) + "/b@ckup"));
    const std::vector<std::string> log = device_.UpdaterSyslog();
    EXPECT_EQ(Grep(log,
                   "UPDTCheckFisDirectory(N): partition [AllLib.tgz] overlaps partition "
                   "[rd.gz]")
                  .size(),
              c.without_alllib ? 1u : 2u);
    device_.MakePackage(device_.NewerVersion(), {{"rd.bin", rd_bin_}, {"AllLib.tgz", alllib_}});
  }
}

TEST(FinalReadBack, OnlyABitThatReadsWrongThreeTimesFailsTheUpdate) {
  // The last flash reads of a clean group update are the final read-back of
  // rd.gz, `tail` reads long. A flipped bit there is read again, as in every
  // verification: once is a passing fault and the update completes; flipped
  // in each of three reads, the run fails instead of reporting R:0.
  const RoadSweep road(Road::kGroup);
  long reads = 0;
  long tail = 0;
  for (const std::string& request : road.requests()) {
    const bool read = request.compare(0, 5, "read ") == 0;
    reads += read;
    if (read) tail = request.compare(0, 10, "read mtd2 ") == 0 ? tail + 1 : 0;
  }
  ASSERT_GT(tail, 0);
  struct Case {
    int flips;
    int status;
    const char* progress;
  };
  const Case cases[] = {{1, 0, "R:0:        "}, {3, 20, "P:-20:      "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flips) + " flipped reads");
    SimDevice device("full");
    device.MakeDefaultPackage();
    std::vector<std::string> options;
    for (int i = 0; i < c.flips; ++i) {
      options.insert(options.end(), {"--flip-read", std::to_string(reads + i * tail)});
    }
    const RunResult run = device.RunUpdater(options, {"-g"});
    EXPECT_EQ(run.status, c.status) << run.err << device.RawSyslog();
    EXPECT_EQ(device.Progress(), c.progress);
    EXPECT_EQ(Grep(device.UpdaterSyslog(), "error at offset").size(), static_cast<size_t>(c.flips))
        << device.RawSyslog();
    if (c.status == 0) {
      const std::string rd_part = device.PartitionBytes("rd.gz");
      const std::string rd_bin = ImageBytes("rd.bin", 600000);
      EXPECT_TRUE(rd_part.substr(0, rd_bin.size()) == rd_bin);
    }
  }
}

// One directory entry as the flash stores it.
std::string Entry(const std::string& name, uint32_t base, uint32_t size, uint32_t length) {
  uint8_t bytes[devsim::kFisEntrySize];
  devsim::EncodeFisEntry({name, base, 0, size, 0, length}, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string Directory(const std::vector<FisEntry>& entries, bool end_mark) {
  std::string bytes;
  for (const FisEntry& e : entries) bytes += Entry(e.name, e.flash_base, e.size, e.data_length);
  if (end_mark) bytes += std::string(devsim::kFisEntrySize, '\xFF');
  return bytes;
}

// A run of a package with these files, with or without -g, ends with 19
// before the flash is touched (no backup made either), its one line about the
// directory image `message`.
void ExpectRefused(const std::map<std::string, std::string>& files, bool group,
                   const std::string& message) {
  SimDevice device("full");
  device.MakePackage(device.NewerVersion(), files);
  const std::string image = device.FlashImage();
  const RunResult run =
      device.RunUpdater({}, group ? std::vector<std::string>{"-g"} : std::vector<std::string>{});
  EXPECT_EQ(run.status, 19) << run.err << device.RawSyslog();
  EXPECT_EQ(device.Progress(), "P:-19:" + kBlanks);
  EXPECT_TRUE(FlashUntouchedSince(Journal(device), 0));
  EXPECT_TRUE(device.FlashImage() == image);
  EXPECT_FALSE(device.Exists(std::string(kPackageDir) + "/b@ckup"));
  const std::vector<std::string> log = device.UpdaterSyslog();
  EXPECT_EQ(Grep(log, "FIS Directory]: "), std::vector<std::string>{message});
  EXPECT_EQ(Grep(log, "fail to initialize patch info").size(), 1u);
}

TEST(FisDirectoryImage, OneTheBootLoaderCouldNotReadIsRefusedBeforeAnythingIsUnlocked) {
  const std::vector<FisEntry> fis = SimDevice("full").FisDirectory();
  std::vector<FisEntry> outside = fis;
  outside[3].flash_base = 0xfff40000;  // AllLib.tgz reaching past the flash's end
  std::vector<FisEntry> overlapping = fis;
  overlapping[2].size += 0x10000;  // rd.gz reaching into AllLib.tgz
  struct Case {
    const char* what;
    std::string image;
    std::string message;
  };
  const Case cases[] = {
      {"no end mark", Directory(fis, false),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: no end "
       "mark"},
      {"an entry without a name", Directory({{"", 0xffc00000, 0x10000, 0}}, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: entry 0 "
       "has no name"},
      {"a window outside the flash", Directory(outside, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: partition [AllLib.tgz] lies "
       "outside the flash"},
      {"overlapping windows", Directory(overlapping, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: partition [AllLib.tgz] "
       "overlaps partition [rd.gz]"},
      {"zeros", std::string(0x800, '\0'),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: entry 0 "
       "has no name"},
  };
  for (const Case& c : cases) {
    for (const bool group : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (group ? " -g" : ""));
      ExpectRefused({{"zImage", ImageBytes("zImage", 700000)}, {"FIS Directory", c.image}}, group,
                    c.message);
    }
  }
}

// Directory images that list every partition inside the flash, none
// overlapping, but do not describe the flash as the update leaves it: the
// boot loader would look for a partition where it is not, or load a kernel
// or root file system cut short. Each is refused before the flash is touched,
// with the first difference named.
TEST(FisDirectoryImage, OneThatDoesNotDescribeTheUpdatedFlashIsRefused) {
  const std::vector<FisEntry> fis = SimDevice("full").FisDirectory();
  const std::string zimage = ImageBytes("zImage", 700000);
  std::vector<FisEntry> with_zimage = fis;
  with_zimage[1].data_length = static_cast<uint32_t>(zimage.size());
  std::vector<FisEntry> without_rd = with_zimage;
  without_rd.erase(without_rd.begin() + 2);
  std::vector<FisEntry> zimage_beyond = fis;
  zimage_beyond[1].data_length = zimage_beyond[1].size + 1;
  std::vector<FisEntry> exchanged = with_zimage;
  std::swap(exchanged[0].flash_base, exchanged[1].flash_base);
  std::swap(exchanged[0].size, exchanged[1].size);
  const std::string prefix = "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: ";
  struct Case {
    const char* what;
    std::map<std::string, std::string> images;  // beside the directory image
    std::vector<FisEntry> directory;
    std::string message;
  };
  const Case cases[] = {
      // rd.gz grows by one block and AllLib.tgz moves up one.
      {"the standard directory with a grown rd.bin",
       {{"rd.bin", ImageBytes("rd.bin", 0xc0001)}},
       fis,
       prefix + "partition [rd.gz] at [0xFFCE0000] size [0x000C0000] data length [0x000AEE2C] in "
                "the image, the update leaves it at [0xFFCE0000] size [0x000D0000] data length "
                "[0x000C0001]"},
      // zImage borrows a block from AllLib.tgz; rd.gz moves up one.
      {"the standard directory with a grown zImage",
       {{"zImage", ImageBytes("zImage", 0xe0001)}},
       fis,
       prefix + "partition [zImage] at [0xFFC00000] size [0x000E0000] data length [0x000C5EDA] in "
                "the image, the update leaves it at [0xFFC00000] size [0x000F0000] data length "
                "[0x000E0001]"},
      {"no rd.gz entry", {{"zImage", zimage}}, without_rd, prefix + "partition [rd.gz] is missing"},
      {"a zImage data length beyond its window",
       {{"zImage", zimage}},
       zimage_beyond,
       prefix + "partition [zImage] at [0xFFC00000] size [0x000E0000] data length [0x000E0001] in "
                "the image, the update leaves it at [0xFFC00000] size [0x000E0000] data length "
                "[0x000AAE60]"},
      {"the zImage and RedBoot windows exchanged",
       {{"zImage", zimage}},
       exchanged,
       prefix + "partition [RedBoot] at [0xFFC00000] size [0x000E0000] data length [0x0003A448] in "
                "the image, the update leaves it at [0xFFF90000] size [0x00040000] data length "
                "[0x0003A448]"},
  };
  for (const Case& c : cases) {
    for (const bool group : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (group ? " -g" : ""));
      std::map<std::string, std::string> files = c.images;
      files["FIS Directory"] = Directory(c.directory, true);
      ExpectRefused(files, group, c.message);
    }
  }
}

// A directory image that describes the flash as the update leaves it, moved
// partitions included, is written as it is; the run enters only the
// directory's own entry after it.
TEST(FisDirectoryImage, OneThatDescribesTheUpdatedFlashIsWritten) {
  const std::vector<FisEntry> fis = SimDevice("full").FisDirectory();
  const std::string zimage = ImageBytes("zImage", 700000);
  const std::string rd_bin = ImageBytes("rd.bin", 0xc0001);
  std::vector<FisEntry> with_zimage = fis;
  with_zimage[1].data_length = static_cast<uint32_t>(zimage.size());
  std::vector<FisEntry> grown_rd = fis;
  grown_rd[2] = {"rd.gz", 0xffce0000, 0xd0000, 0xc0001};
  grown_rd[3] = {"AllLib.tgz", 0xffdb0000, 0x190000, 0x180000};
  struct Case {
    const char* what;
    std::map<std::string, std::string> images;
    std::vector<FisEntry> directory;
  };
  const Case cases[] = {
      {"a new zImage", {{"zImage", zimage}}, with_zimage},
      {"a grown rd.bin: AllLib.tgz written from the backup one block up",
       {{"rd.bin", rd_bin}},
       grown_rd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDevice device("full");
    std::map<std::string, std::string> files = c.images;
    const std::string directory = Directory(c.directory, true);
    files["FIS Directory"] = directory;
    device.MakePackage(device.NewerVersion(), files);
    const RunResult run = device.RunUpdater();
    ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
    EXPECT_EQ(device.Progress(), "R:0:" + kBlanks + "  ");
    std::vector<FisEntry> expected = c.directory;
    expected.back().data_length = static_cast<uint32_t>(directory.size());
    EXPECT_EQ(device.FisDirectory(), expected);
  }
}

TEST(FisDirectoryImage, ASoundDirectoryIsWritten) {
  SimDevice device("full");
  const std::vector<FisEntry> fis = device.FisDirectory();
  const std::string directory = Directory(fis, true);
  device.MakePackage(device.NewerVersion(), {{"FIS Directory", directory}});
  const RunResult run = device.RunUpdater({}, {"-g"});
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
  std::vector<FisEntry> expected = fis;
  expected.back().data_length = static_cast<uint32_t>(directory.size());
  EXPECT_EQ(device.FisDirectory(), expected);
}

}  // namespace
}  // namespace updater_e2e

namespace updater_e2e {
namespace {

// The directory image written is the one checked: one replaced after the
// plan's check (here while the run is held at its backup) by an image of the
// same size that no longer describes the flash is found at the write step,
// before any write, and the old firmware stays.
TEST(FisDirectoryImage, OneReplacedAfterItsCheckIsNotWritten) {
  const std::vector<FisEntry> fis = SimDevice("full").FisDirectory();
  const std::string zimage = ImageBytes("zImage", 700000);
  std::vector<FisEntry> good = fis;
  good[1].data_length = static_cast<uint32_t>(zimage.size());
  std::vector<FisEntry> exchanged = good;
  std::swap(exchanged[0].flash_base, exchanged[1].flash_base);
  const std::string directory = Directory(good, true);
  const std::string bad = Directory(exchanged, true);
  ASSERT_EQ(bad.size(), directory.size());

  SimDevice device("full");
  const std::string old_image = device.FlashImage();
  device.MakePackage(device.NewerVersion(), {{"zImage", zimage}, {"FIS Directory", directory}});
  device.Write("/tmp/bad.dir", bad);
  const std::string image = std::string(kPackageDir) + "/FIS Directory";
  const RunResult run =
      device.Run({}, {VALT_SECOND_UPDATER_PROBE_PATH, "--at", "read mtd0 ", "--then",
                      "mv /tmp/bad.dir '" + image + "'", "--", kUpdaterInPackage});
  ASSERT_EQ(run.status, 0) << run.out << run.err << device.RawSyslog();
  EXPECT_NE(run.out.find("\nfirst=20\n"), std::string::npos) << run.out << device.RawSyslog();
  EXPECT_EQ(Grep(device.UpdaterSyslog(), "file [" + image + "]: ").size(), 1u)
      << device.RawSyslog();
  EXPECT_TRUE(device.FlashImage() == old_image) << "the flash changed";
}

}  // namespace
}  // namespace updater_e2e
