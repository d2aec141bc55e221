// The FIS flash steps on a simulated full board: backup, erase/write/verify
// with three tries, the FIS directory entries, roll-back, progress by bytes,
// and the rebalancing as the writer carries it out. Each scenario runs the
// steps through fis_writer_driver inside "devsim run" and then reads the
// device directory: flash image, journal, system log, progress trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/fixtures/layout.h"
#include "tests/support/process.h"
#include "tests/support/progress_trace.h"
#include "tests/support/ready_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using devsim::LayoutEntry;
using devsim::PatternBytes;
using valt::test::Exists;
using valt::test::ReadFile;
using valt::test::RunProgram;
using valt::test::TempDir;

constexpr int kZImage = 1, kRdGz = 2, kAllLib = 3, kFisDir = 7;

// The full board's flash as devsim's ready layout "full" lays it out: the
// flash's base address and the FIS directory entries, in directory order.
const devsim::Layout& Full() {
  static const devsim::Layout layout = valt::test::ParsedReadyLayout("full");
  return layout;
}
const LayoutEntry& FullFis(int n) { return Full().entries.at(n); }

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

struct Entry {
  std::string name;
  uint32_t base, size, data_length;
  bool operator==(const Entry&) const = default;
};

class Device {
 public:
  // A full board, or a junior board with the layout given and its flash at
  // flash_base.
  explicit Device(const std::string& layout = "",
                  uint32_t flash_base = static_cast<uint32_t>(Full().base))
      : flash_base_(flash_base) {
    std::vector<std::string> make = {DEVSIM_PROGRAM, "make-device"};
    if (!layout.empty()) {
      make.insert(make.end(), {"--board", "junior", "--layout", dir_.Write("layout", layout)});
    }
    make.push_back(dir_.Path("dev"));
    std::string output;
    EXPECT_EQ(RunProgram(make, &output), 0) << output;
    ::mkdir(Root("/volume1/upd@te").c_str(), 0755);
  }

  std::string Root(const std::string& device_path) const {
    return dir_.Path("dev/root") + device_path;
  }
  std::string Package(const std::string& name) const { return Root("/volume1/upd@te/" + name); }
  // Writes an image file into the package.
  std::string AddImage(const std::string& name, size_t length) const {
    std::string bytes = PatternBytes(name + " new", length);
    dir_.Write("dev/root/volume1/upd@te/" + name, bytes);
    return bytes;
  }

  // Runs the driver's steps in the device; its output goes to *output.
  int Run(const std::vector<std::string>& options, const std::vector<std::string>& steps,
          std::string* output) const {
    std::vector<std::string> command = {DEVSIM_PROGRAM, "run", "--dir", dir_.Path("dev")};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    const std::vector<std::string> trace = valt::test::ProgressTraceCommand("/tmp/progress");
    command.insert(command.end(), trace.begin(), trace.end());
    command.push_back(FIS_WRITER_DRIVER);
    command.insert(command.end(), steps.begin(), steps.end());
    return RunProgram(command, output);
  }

  std::string Image() const { return ReadFile(dir_.Path("dev/flash/image")); }
  std::string Window(uint32_t base, size_t length) const {
    return Image().substr(base - flash_base_, length);
  }
  std::string Syslog() const { return ReadFile(dir_.Path("dev/syslog.log")); }
  std::string Journal() const { return ReadFile(dir_.Path("dev/journal.log")); }
  // The progress records of the last run, in order ("P:60").
  std::vector<std::string> Progress() const {
    std::vector<std::string> records =
        valt::test::ProgressRecordsInTrace(ReadFile(Root("/tmp/progress")));
    for (std::string& record : records) record = record.substr(0, record.find(":      "));
    return records;
  }
  std::vector<Entry> Fis(
      uint32_t fis_base = static_cast<uint32_t>(FullFis(kFisDir).flash_base)) const {
    const std::string image = Image();
    std::vector<Entry> entries;
    for (size_t at = fis_base - flash_base_; static_cast<unsigned char>(image[at]) != 0xFF;
         at += 256) {
      entries.push_back({std::string(image.c_str() + at, strnlen(image.c_str() + at, 16)),
                         Le32(image, at + 16), Le32(image, at + 24), Le32(image, at + 32)});
    }
    return entries;
  }

 private:
  TempDir dir_;
  uint32_t flash_base_;
};

// True when the journal holds no request that changes the flash.
bool FlashUntouched(const std::string& journal) {
  for (const char* request :
       {"\nMEMUNLOCK ", "\nMEMERASE ", "\nwrite ", "\n0x40084D16 ", "\n0x401C4D17 "}) {
    if (("\n" + journal).find(request) != std::string::npos) return false;
  }
  return true;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The plan's messages: the flash and erase block, one line per row, the
// images the package lacks, and the refusals of a directory or a package
// that the flash cannot take.
TEST(FisPlan, LogsTheFlashAndEveryRow) {
  // The directory below the kernel: no flash size can be told.
  constexpr char kDirectoryFirst[] = R"(kind fis
board junior
base 0xffe00000
size 0x200000
erase 0x10000
"FIS Directory"    0xffe00000 0x10000 0x600
RedBoot            0xffe10000 0x40000 0x3a448
zImage             0xffe50000 0xd0000 0xc5eda
rd.gz              0xfff20000 0xb0000 0xaee2c
vendor             0xfffd0000 0x10000 0x10000
"RedBoot Config"   0xfffe0000 0x10000 0x10000
)";
  struct Case {
    const char* what;
    const char* layout;
    std::vector<std::string> steps;
    std::vector<std::pair<const char*, size_t>> images;
    int status;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a kernel image",
       "",
       {"plan"},
       {{"zImage", 0xc0000}},
       0,
       {"flashsize = 0x00400000, eraseblock = 0x00010000\n",
        "): file [RedBoot.msys] not included in the patch package \n",
        "PATCHINFO: part[RedBoot] file[RedBoot.msys] start = [0xFFF90000] size[0x262144] "
        "datalen=[0x0003A448] nblock[4] balance[0] fneedupdate[0]\n",
        "PATCHINFO: part[zImage] file[zImage] start = [0xFFC00000] size[0x917504] "
        "datalen=[0x000C0000] nblock[12] balance[2] fneedupdate[1]\n",
        "PATCHINFO: part[FIS Directory] file[FIS Directory] start = [0xFFFF0000] size[0x65536] "
        "datalen=[0x00000800] nblock[1] balance[0] fneedupdate[0]\n"}},
      {"one block more than the flash",
       "",
       {"plan"},
       {{"AllLib.tgz", 0x1f0001}},
       1,
       {"): the binary size exceeds flash size limit(total = 65)\n"}},
      {"the directory below the kernel",
       kDirectoryFirst,
       {"--junior", "plan"},
       {},
       1,
       {"): ulAddrMtd7 = ffe00000, ulAddrMtd0 = ffe50000, ulSizeMtd7 = 10000\n",
        "): flashsize == 0\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device(c.layout);
    for (const auto& [name, length] : c.images) device.AddImage(name, length);
    std::string output;
    EXPECT_EQ(device.Run({}, c.steps, &output), c.status) << output;
    const std::string log = device.Syslog();
    for (const std::string& message : c.messages) EXPECT_TRUE(Has(log, message)) << message << log;
  }
}

TEST(FisBackup, CopiesEveryPartitionIntoTheBackupDirectory) {
  Device device;
  std::string output;
  ASSERT_EQ(device.Run({}, {"plan", "backup"}, &output), 0) << output;
  for (const LayoutEntry& part : Full().entries) {
    SCOPED_TRACE(part.name);
    EXPECT_EQ(ReadFile(device.Package("b@ckup/mtd_" + part.name)),
              device.Window(part.flash_base, part.size));
  }
  EXPECT_EQ(device.Progress(), (std::vector<std::string>{"P:30", "P:35", "P:40", "P:45", "P:50",
                                                         "P:55", "P:60", "P:65"}));
  const std::string log = device.Syslog();
  EXPECT_TRUE(Has(log,
                  "szCmd=[/bin/rm -rf /volume1/upd@te/b@ckup; /bin/mkdir -p "
                  "/volume1/upd@te/b@ckup]\n"))
      << log;
  EXPECT_TRUE(Has(log, "UPDTBackupOldPartition(") &&
              Has(log,
                  "): command=[/bin/dd if=\"/dev/mtd6\" of=\"/volume1/upd@te/b@ckup/"
                  "mtd_RedBoot Config\" bs=16384]\n"))
      << log;
}

// The package directory reaches the backup's and the roll-back's commands as
// one word, whatever characters it holds.
TEST(FisBackup, APackageDirectoryWithShellCharactersIsOneWord) {
  Device device;
  const std::string dir = "/volume1/it's \"$HOME\" `id`;x";
  ASSERT_EQ(::mkdir(device.Root(dir).c_str(), 0755), 0);
  std::string output;
  ASSERT_EQ(device.Run({}, {"--package", dir, "plan", "backup"}, &output), 0) << output;
  EXPECT_EQ(ReadFile(device.Root(dir + "/b@ckup/mtd_zImage")),
            device.Window(FullFis(kZImage).flash_base, FullFis(kZImage).size));
  EXPECT_EQ(valt::test::ListDir(device.Root("/volume1")), "it's \"$HOME\" `id`;x upd@te");

  // A patch that fails three times is rolled back from that directory.
  const std::string image_before = device.Image();
  std::ofstream(device.Root(dir + "/zImage"), std::ios::binary) << PatternBytes("new", 0x20000);
  EXPECT_EQ(
      device.Run({"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3"},
                 {"--package", dir, "plan", "patch", "rollback"}, &output),
      1);
  EXPECT_TRUE(Has(output, "patch=-1\n") && Has(output, "rollback=0\n")) << output;
  EXPECT_TRUE(device.Image() == image_before) << "the flash differs from its old bytes";
}

// An entry that the board's device map does not know: nothing is written,
// the backup fails at that entry.
TEST(FisBackup, AnEntryWithoutADeviceFailsBeforeTheFlashIsTouched) {
  // The junior board with one more entry, in the free block behind "RedBoot Config".
  std::string layout = devsim::ReadyLayout("junior");
  layout.insert(layout.find("\"RedBoot Config\""), "swap 0xffef0000 0x10000 0x100\n");
  Device device(layout);
  const std::string image_before = device.Image();
  std::string output;
  EXPECT_EQ(device.Run({}, {"--junior", "plan", "backup"}, &output), 1) << output;
  EXPECT_TRUE(Has(output, "plan=0\n") && Has(output, "backup=-1\n")) << output;
  const std::string log = device.Syslog();
  EXPECT_TRUE(Has(log, "SzUPDTGetDeviceByName(") &&
              Has(log, "): unknown partition name [swap]\n") &&
              Has(log, "UPDTBackupOldPartition(") && Has(log, "): fail to get device path\n"))
      << log;
  EXPECT_TRUE(Exists(device.Package("b@ckup/mtd_vendor")));
  EXPECT_FALSE(Exists(device.Package("b@ckup/mtd_RedBoot Config")));
  EXPECT_TRUE(FlashUntouched(device.Journal())) << device.Journal();
  EXPECT_TRUE(device.Image() == image_before);
}

TEST(FisPatch, WritesVerifiesAndEntersEachMarkedPartition) {
  Device device;
  const std::string zimage = device.AddImage("zImage", 0xc0000);
  const std::string rd = device.AddImage("rd.bin", 0xb0000);
  const std::vector<Entry> before = device.Fis();
  std::string output;
  ASSERT_EQ(device.Run({}, {"plan", "backup", "patch"}, &output), 0) << output;
  EXPECT_TRUE(Has(output, "patch=0\n")) << output;
  EXPECT_EQ(device.Window(FullFis(kZImage).flash_base, zimage.size()), zimage);
  EXPECT_EQ(device.Window(FullFis(kRdGz).flash_base, rd.size()), rd);
  std::vector<Entry> expected = before;
  expected[kZImage].data_length = 0xc0000;
  expected[kRdGz].data_length = 0xb0000;
  EXPECT_EQ(device.Fis(), expected);
  EXPECT_EQ(device.Window(FullFis(kAllLib).flash_base, FullFis(kAllLib).size),
            ReadFile(device.Package("b@ckup/mtd_AllLib.tgz")));
  const std::string log = device.Syslog();
  for (const char* step : {"Erase", "Write", "Verify"}) {
    EXPECT_TRUE(Has(
        log, std::string("(UPDTDoPatch) Try to ") + step + " MTD Partition(/dev/mtd1), [0/3]...\n"))
        << step;
  }
  EXPECT_FALSE(Has(log, "[1/3]"));
  EXPECT_TRUE(Has(log, "UPDTDoPatch: skip updating [RedBoot]\n"));
  // Every partition is unlocked but the boot loader's configuration and
  // directory.
  const std::string journal = device.Journal();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Has(journal, std::string("MEMUNLOCK mtd").append(std::to_string(i)).append(" ")),
              i < 6)
        << i;
  }
  EXPECT_TRUE(Has(log, "UPDTDoPatch: Finish updating [rd.gz]\n"));
}

// UPDTCopyFile and UPDTVerifyFile alone: an image shorter or longer than the
// bytes expected is only logged and counts as done with the bytes it has;
// a byte count or chunk size of 0 is refused without a message.
TEST(FisCopy, ShortAndLongImagesAreOnlyLogged) {
  const std::string zeros = "/volume1/upd@te/zeros";  // 0x5000 bytes, writable over anything
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* output;
    std::vector<std::string> messages;  // "" for none from either function
  };
  const Case cases[] = {
      {"a short image",
       {"copy:" + zeros + ":/dev/mtd1:0x6000:16384", "verify:" + zeros + ":/dev/mtd1:0x6000:8192"},
       "=0\n",
       {"(UPDTCopyFile) read file [/volume1/upd@te/zeros] only 20480 bytes, 24576 bytes needed: "
        "(0) Success.\n",
        "(UPDTVerifyFile) read file [/volume1/upd@te/zeros] only 20480 bytes, 24576 bytes needed: "
        "(0) Success.\n"}},
      {"a long image",
       {"copy:" + zeros + ":/dev/mtd1:0x4000:16384", "verify:" + zeros + ":/dev/mtd1:0x4000:8192"},
       "=0\n",
       {"(UPDTCopyFile) read file [/volume1/upd@te/zeros] only 20480 bytes, 16384 bytes needed: "
        "(0) Success.\n",
        "(UPDTVerifyFile) read file [/volume1/upd@te/zeros] only 20480 bytes, 16384 bytes needed: "
        "(0) Success.\n"}},
      {"a missing image",
       {"copy:/volume1/upd@te/none:/dev/mtd1:0x10:16384"},
       "=-1\n",
       {"(UPDTCopyFile) open [/volume1/upd@te/none] error: (2) No such file or directory.\n"}},
      {"no bytes to copy", {"copy:" + zeros + ":/dev/mtd1:0:16384"}, "=-1\n", {""}},
      {"no chunk to verify with", {"verify:" + zeros + ":/dev/mtd1:0x5000:0"}, "=-1\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device;
    std::ofstream(device.Package("zeros"), std::ios::binary) << std::string(0x5000, '\0');
    std::string output;
    device.Run({}, c.steps, &output);
    for (const std::string& step : c.steps) EXPECT_TRUE(Has(output, step + c.output)) << output;
    const std::string log = device.Syslog();
    for (const std::string& message : c.messages) {
      if (message.empty()) {
        EXPECT_FALSE(Has(log, "(UPDTCopyFile)") || Has(log, "(UPDTVerifyFile)")) << log;
      } else {
        EXPECT_TRUE(Has(log, message)) << log;
      }
    }
  }
}

// The records from "from" to "to", one per percent.
std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The records of partitions of these lengths written in chunks of 16 KiB and
// verified in chunks of 8 KiB, one after the other: one as each partition's
// try starts and one after every chunk, each 60 + done * 40 / total by bytes,
// as a reader sees them (a record equal to the one before is not written).
std::vector<std::string> ChunkRecords(const std::vector<size_t>& lengths) {
  uint64_t total = 0;
  for (const size_t length : lengths) total += 2 * length;
  uint64_t done = 0;
  std::vector<std::string> records;
  // A record the file already holds is not written again.
  const auto record = [&] {
    const std::string next = "P:" + std::to_string(60 + done * 40 / total);
    if (records.empty() || records.back() != next) records.push_back(next);
  };
  for (const size_t length : lengths) {
    record();
    for (const size_t chunk : {size_t{16384}, size_t{8192}}) {
      for (size_t at = 0; at < length; at += chunk) {
        done += std::min(chunk, length - at);
        record();
      }
    }
  }
  return records;
}

// One 1 MiB partition: 60 to 80 while writing, 80 to 100 while verifying; a
// second try starts again at 60. Two partitions of equal length: the second
// one's tries start at 80.
TEST(FisPatch, ProgressRunsFrom60To100ByBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, size_t>> images;
    std::vector<std::string> faults;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"one partition", {{"AllLib.tgz", 0x100000}}, {}, ChunkRecords({0x100000})},
      // The first try fails at its twentieth chunk, after 19 of 16 KiB: its
      // records up to 65, then the second try starts again at 60.
      {"a second try",
       {{"AllLib.tgz", 0x100000}},
       {"--fail-write", "mtd3:20"},
       Join({{"P:60", "P:61", "P:62", "P:63", "P:64", "P:65"}, ChunkRecords({0x100000})})},
      {"two partitions",
       {{"zImage", 0x80000}, {"rd.bin", 0x80000}},
       {},
       ChunkRecords({0x80000, 0x80000})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device;
    for (const auto& [name, length] : c.images) device.AddImage(name, length);
    std::string output;
    ASSERT_EQ(device.Run({}, {"plan", "backup"}, &output), 0) << output;
    ASSERT_EQ(device.Run(c.faults, {"plan", "patch"}, &output), 0) << output;
    EXPECT_EQ(device.Progress(), c.records);
  }
}

// A write that fails three times (the write itself, or the read-back showing
// a flipped bit) fails the patch; the roll-back then restores every marked
// partition and FIS entry, also the one the patch never reached.
TEST(FisRollBack, RestoresEveryMarkedPartitionAfterThreeFailedTries) {
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    const char* failure;
  };
  const Case cases[] = {
      {"EIO on write",
       {"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write", "mtd1:3"},
       "(UPDTCopyFile) write file [/dev/mtd1] error: (5) Input/output error.\n"},
      {"bit flipped in the read-back",
       {"--flip-read", "mtd1:1", "--flip-read", "mtd1:2", "--flip-read", "mtd1:3"},
       "(UPDTVerifyFile) compare file [/volume1/upd@te/zImage] vs [/dev/mtd1] error at offset "
       "0x0\n"},
      // Each try reads three chunks of 8192 bytes back; the third differs.
      {"bit flipped in the third chunk's read-back",
       {"--flip-read", "mtd1:3", "--flip-read", "mtd1:6", "--flip-read", "mtd1:9"},
       "(UPDTVerifyFile) compare file [/volume1/upd@te/zImage] vs [/dev/mtd1] error at offset "
       "0x4000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device;
    device.AddImage("zImage", 0xc0000);
    device.AddImage("rd.bin", 0xb0000);
    std::string output;
    ASSERT_EQ(device.Run({}, {"plan", "backup"}, &output), 0) << output;
    const std::string image_before = device.Image();
    EXPECT_EQ(device.Run(c.faults, {"plan", "patch", "rollback"}, &output), 1) << output;
    EXPECT_TRUE(Has(output, "patch=-1\n") && Has(output, "rollback=0\n")) << output;
    EXPECT_TRUE(device.Image() == image_before) << "the flash differs from its old bytes";
    const std::string log = device.Syslog();
    for (const char* attempt : {"[0/3]", "[1/3]", "[2/3]"}) {
      EXPECT_TRUE(Has(log, std::string("Try to Erase MTD Partition(/dev/mtd1), ") + attempt))
          << attempt;
    }
    EXPECT_TRUE(Has(log, c.failure)) << log;
    EXPECT_TRUE(Has(log, "(UPDTDoPatch) Try to Update [/dev/mtd1] 3 counts failed ...\n"));
    EXPECT_FALSE(Has(log, "Try to Erase MTD Partition(/dev/mtd2)"));
    EXPECT_TRUE(Has(log, "UPDTRollBack(") &&
                Has(log,
                    "): command=[/bin/dd if=\"/volume1/upd@te/b@ckup/mtd_rd.gz\" "
                    "of=\"/dev/mtd2\" bs=131072]\n"))
        << log;
    EXPECT_TRUE(Has(log, "UPDTRollBack: skip recoverying [AllLib.tgz]\n"));
  }
}

// An image that is there but is no file (a directory) or is empty is never
// replaced by the partition's backup copy, nor written: the patch refuses it
// before any partition is unlocked, and the roll-back leaves the old bytes.
TEST(FisRollBack, AnImageThatIsNoFileOrEmptyIsRefusedBeforeAnyPartitionIsUnlocked) {
  struct Case {
    const char* what;
    bool directory;
    const char* refusal;
  };
  const Case cases[] = {
      {"a directory", true,
       "): package image [/volume1/upd@te/zImage] is no regular file of the package\n"},
      {"an empty file", false, "): package image [/volume1/upd@te/zImage] is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device;
    if (c.directory) {
      ASSERT_EQ(::mkdir(device.Package("zImage").c_str(), 0755), 0);
      std::ofstream(device.Package("zImage/inside"), std::ios::binary) << "x";
    } else {
      device.AddImage("zImage", 0);
    }
    std::string output;
    ASSERT_EQ(device.Run({}, {"plan", "backup"}, &output), 0) << output;
    const std::string image_before = device.Image();
    EXPECT_EQ(device.Run({}, {"plan", "patch", "rollback"}, &output), 1) << output;
    EXPECT_TRUE(Has(output, "patch=-1\n") && Has(output, "rollback=0\n")) << output;
    const std::string log = device.Syslog();
    EXPECT_TRUE(Has(log, "UPDTDoPatch(") && Has(log, c.refusal)) << log;
    EXPECT_FALSE(Has(log, "Try to Erase MTD Partition")) << log;
    EXPECT_TRUE(device.Image() == image_before) << "the flash differs from its old bytes";
  }
}

TEST(FisRollBack, AFailedRollBackLeavesTheBackup) {
  Device device;
  device.AddImage("zImage", 0xc0000);
  std::string output;
  ASSERT_EQ(device.Run({}, {"plan", "backup"}, &output), 0) << output;
  // Three erases of the patch's tries, then the roll-back's erase fails.
  EXPECT_EQ(device.Run({"--fail-write", "mtd1:1", "--fail-write", "mtd1:2", "--fail-write",
                        "mtd1:3", "--fail-erase", "mtd1:4"},
                       {"plan", "patch", "rollback"}, &output),
            1);
  EXPECT_TRUE(Has(output, "patch=-1\n") && Has(output, "rollback=-1\n")) << output;
  EXPECT_TRUE(Has(device.Syslog(), "UPDTRollBack: VALTMTDErasePartition() fail\n"));
  for (const LayoutEntry& part : Full().entries) {
    EXPECT_TRUE(Exists(device.Package("b@ckup/mtd_" + part.name))) << part.name;
  }
}

// rd.bin one byte over its partition takes a block from AllLib.tgz, the
// richest partition; AllLib.tgz moves up one block and is written from its
// backup copy, cut to its data length.
TEST(FisRebalance, AGrownImageTakesABlockAndTheMovedPartitionKeepsItsData) {
  Device device;
  const std::string rd = device.AddImage("rd.bin", 0xc0001);
  const std::string alllib =
      device.Window(FullFis(kAllLib).flash_base, FullFis(kAllLib).data_length);
  std::vector<Entry> expected = device.Fis();
  std::string output;
  ASSERT_EQ(device.Run({}, {"plan", "backup", "patch"}, &output), 0) << output;
  EXPECT_TRUE(Has(output,
                  "row rd.gz start=0xFFCE0000 size=0x000D0000 datalen=0x000C0001 "
                  "balance=0 resize=1 update=1\n"
                  "row AllLib.tgz start=0xFFDB0000 size=0x00190000 datalen=0x00180000 "
                  "balance=1 resize=-1 update=1\n"))
      << output;
  EXPECT_EQ(device.Window(FullFis(kRdGz).flash_base, rd.size()), rd);
  EXPECT_EQ(device.Window(0xffdb0000, alllib.size()), alllib);
  expected[kRdGz] = {"rd.gz", 0xffce0000, 0xd0000, 0xc0001};
  expected[kAllLib] = {"AllLib.tgz", 0xffdb0000, 0x190000, 0x180000};
  EXPECT_EQ(device.Fis(), expected);
}

// A partition that only the rebalancing moves and whose directory entry
// holds no data is erased in its new place, with nothing to copy.
TEST(FisRebalance, AMovedPartitionWithoutDataIsOnlyErased) {
  Device device(R"(kind fis
board junior
base 0xffe00000
size 0x200000
erase 0x10000
RedBoot            0xfffa0000 0x40000 0x3a448
zImage             0xffe00000 0xd0000 0xc5eda
rd.gz              0xffed0000 0xb0000 0
vendor             0xfff80000 0x10000 0x10000
"RedBoot Config"   0xfff90000 0x10000 0x10000
"FIS Directory"    0xffff0000 0x10000 0x600
)",
                0xffe00000);
  const std::string zimage = device.AddImage("zImage", 0xd0001);
  std::string output;
  ASSERT_EQ(device.Run({}, {"--junior", "plan", "backup", "patch"}, &output), 0) << output;
  EXPECT_TRUE(Has(output,
                  "row rd.gz start=0xFFEE0000 size=0x000A0000 datalen=0x00000000 "
                  "balance=10 resize=-1 update=1\n"))
      << output;
  const std::string journal = device.Journal();
  EXPECT_TRUE(Has(journal, "\nMEMERASE mtd2 ")) << journal;
  EXPECT_FALSE(Has(journal, "\nwrite mtd2 ")) << journal;
  EXPECT_FALSE(Has(device.Syslog(), "Try to Write MTD Partition(/dev/mtd2)"));
  EXPECT_TRUE(device.Window(0xffe00000, zimage.size()) == zimage);
  EXPECT_TRUE(device.Window(0xffee0000, 0xa0000) == std::string(0xa0000, '\xFF'));
  const std::vector<Entry> fis = device.Fis(0xffff0000);
  ASSERT_EQ(fis.size(), 6u);
  EXPECT_EQ(fis[1], (Entry{"zImage", 0xffe00000, 0xe0000, 0xd0001}));
  EXPECT_EQ(fis[2], (Entry{"rd.gz", 0xffee0000, 0xa0000, 0}));
}

TEST(FisRebalance, RefusedPlansLeaveTheFlashUntouched) {
  // A junior board whose rd.gz has room: zImage grown by a block would
  // overlap vendor.
  constexpr char kJuniorWithRoom[] = R"(kind fis
board junior
base 0xffc00000
size 0x400000
erase 0x10000
RedBoot            0xfff00000 0x40000 0x3a448
zImage             0xffc00000 0xd0000 0xc5eda
rd.gz              0xfff40000 0xb0000 0x10000
vendor             0xffcd0000 0x10000 0x10000
"RedBoot Config"   0xffce0000 0x10000 0x10000
"FIS Directory"    0xffff0000 0x10000 0x600
)";
  // A junior board with a partition of its own ("swap") behind zImage, which
  // the board's tables do not list: zImage grown by a block would cover it.
  constexpr char kJuniorWithSwap[] = R"(kind fis
board junior
base 0xffe00000
size 0x200000
erase 0x10000
RedBoot            0xfffa0000 0x40000 0x3a448
zImage             0xffe00000 0xd0000 0xc5eda
swap               0xffed0000 0x10000 0x100
rd.gz              0xffee0000 0xa0000 0x10000
vendor             0xfff80000 0x10000 0x10000
"RedBoot Config"   0xfff90000 0x10000 0x10000
"FIS Directory"    0xffff0000 0x10000 0x600
)";
  struct Case {
    const char* what;
    std::string layout;
    std::vector<std::string> options;
    std::vector<std::pair<const char*, size_t>> images;
    const char* message;
  };
  const Case cases[] = {
      {"an overlap",
       kJuniorWithRoom,
       {"--junior"},
       {{"zImage", 0xd0001}},
       "): partition [vendor] would overlap partition [zImage]\n"},
      {"a moved partition without a backup (-g)",
       "",
       {"-g"},
       {{"rd.bin", 0xc0001}},
       "): [AllLib.tgz] moves but neither the package nor a backup holds its image\n"},
      {"an overlap with a partition the tables do not list (-g)",
       kJuniorWithSwap,
       {"--junior", "-g"},
       {{"zImage", 0xd0001}, {"rd.bin", 0x10000}},
       "): partition [zImage] would overlap partition [swap]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device device(c.layout);
    for (const auto& [name, length] : c.images) device.AddImage(name, length);
    const std::string image_before = device.Image();
    std::vector<std::string> steps = c.options;
    steps.insert(steps.end(), {"plan", "patch"});
    std::string output;
    EXPECT_EQ(device.Run({}, steps, &output), 1) << output;
    EXPECT_TRUE(Has(output, "patch=-1\n")) << output;
    EXPECT_TRUE(Has(device.Syslog(), c.message)) << device.Syslog();
    EXPECT_TRUE(FlashUntouched(device.Journal())) << device.Journal();
    EXPECT_TRUE(device.Image() == image_before);
  }
}

}  // namespace
