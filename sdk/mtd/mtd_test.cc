// The MTD unit on a simulated full board: eight partitions of a 4 MiB NOR
// flash with 64 KiB erase blocks, the FIS directory on "/dev/mtd7".
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <unistd.h>
#include <valt/mtd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/fd.h"
#include "mtd/mtd_lock.h"
#include "tests/support/device_log.h"
#include "tests/support/ready_layout.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;

constexpr char kDirectory[] = "/dev/mtd7";   // "FIS Directory"
constexpr char kScratch[] = "/dev/mtd4";     // "vendor": one erase block
constexpr char kFourBlocks[] = "/dev/mtd5";  // "valtcfg": four erase blocks
constexpr char kMissing[] = "/dev/mtd9";
// 64 KiB. kBlockBytes is the same value as a size_t, for string lengths.
constexpr uint32_t kEraseBlock = 0x10000;
constexpr size_t kBlockBytes = kEraseBlock;

// The device's flash is the full board's ready layout: the directory entry of
// the named partition there.
const devsim::LayoutEntry& Placed(const std::string& name) {
  // Parsed once per process. An unknown name records a test failure and returns the
  // default-constructed entry rather than aborting.
  static const devsim::Layout full = valt::test::ParsedReadyLayout("full");
  static const devsim::LayoutEntry none;
  for (const devsim::LayoutEntry& entry : full.entries) {
    if (entry.name == name) return entry;
  }
  ADD_FAILURE() << "no partition " << name;
  return none;
}
uint32_t BaseOf(const std::string& name) { return static_cast<uint32_t>(Placed(name).flash_base); }
uint32_t SizeOf(const std::string& name) { return static_cast<uint32_t>(Placed(name).size); }

// Where kScratch ("vendor") lies when it is in its place.
uint32_t ScratchBase() { return BaseOf("vendor"); }
uint32_t ScratchSize() { return SizeOf("vendor"); }

std::string ReadPartition(const char* path) {
  // A failed open is reported and yields an empty string. The loop stops at end of file or at the
  // first read error.
  valt::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd) << path << ": " << std::strerror(errno);
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; fd && (n = read(fd.get(), buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  return bytes;
}

// The write's errno, or 0 when all bytes were written.
int WriteAt(const char* path, off_t offset, const std::string& bytes) {
  valt::UniqueFd fd(open(path, O_WRONLY | O_CLOEXEC));
  if (!fd) return errno;
  const ssize_t n = pwrite(fd.get(), bytes.data(), bytes.size(), offset);
  if (n < 0) return errno;
  // A short write is turned into EIO so that any incomplete write is nonzero.
  return n == static_cast<ssize_t>(bytes.size()) ? 0 : EIO;
}

// Erases the partition and writes the bytes from its start.
void Rewrite(const char* path, const std::string& bytes) {
  // The erase sets every byte to 0xFF, so bytes past the written ones read as 0xFF, as the lock
  // test's expected image shows.
  ASSERT_EQ(VALTMTDErasePartition(path), 0);
  if (!bytes.empty()) {
    ASSERT_EQ(WriteAt(path, 0, bytes), 0);
  }
}

FISENTRY Entry(const std::string& name, uint32_t base, uint32_t size, uint32_t length) {
  FISENTRY entry{};
  // Copies at most the field's 16 bytes and adds no NUL when the name fills it, as with
  // "0123456789abcdef".
  std::memcpy(entry.szName, name.data(), std::min(name.size(), sizeof entry.szName));
  entry.ulFlashBase = base;
  entry.ulMemBase = base;
  entry.ulSize = size;
  entry.ulDataLength = length;
  return entry;
}

// The request that replaces the named entry's base, size and length.
MTDFISINFO FisInfo(const char* name, uint32_t base, uint32_t size, uint32_t length) {
  MTDFISINFO info{};
  std::strcpy(info.szName, name);
  info.ulFlashBase = base;
  info.ulSize = size;
  info.ulDataLength = length;
  return info;
}

std::string Bytes(const std::vector<FISENTRY>& entries) {
  // Raw bytes, so entries are compared byte for byte, unused fields included.
  return std::string(reinterpret_cast<const char*>(entries.data()),
                     entries.size() * sizeof(FISENTRY));
}

// The name field as text: at most 16 bytes, whether or not a NUL ends it.
std::string NameOf(const FISENTRY& entry) {
  return std::string(entry.szName, strnlen(entry.szName, sizeof entry.szName));
}

std::vector<FISENTRY> ReadDirectory(const char* path) {
  int used = -1;
  // Counts first (no buffer, size 0), then copies into a buffer of exactly used bytes. Three
  // entries give used 768.
  const int count = VALTMTDGetPartitionInfo(path, nullptr, 0, &used);
  EXPECT_GE(count, 0);
  // An empty or unreadable directory skips the copying call, which would refuse a size of 0.
  if (count <= 0) return {};
  EXPECT_EQ(used, count * 256);
  std::vector<FISENTRY> entries(count);
  EXPECT_EQ(VALTMTDGetPartitionInfo(path, entries.data(), used, &used), count);
  return entries;
}

// Every test leaves the partitions it uses unlocked and in their places, also
// when it fails half-way.
class MtdTest : public ::testing::Test {
 protected:
  void SetUp() override { VALT_REQUIRE_DEVICE(); }
  void TearDown() override {
    if (!valt::test::InSimulatedDevice()) return;
    // Results are ignored because the partitions may already be unlocked and in place. This
    // restores what a failed test left locked or moved.
    VALTMTDUnlockPartition(kScratch);
    VALTMTDUnlockPartition(kFourBlocks);
    VALTMTDModifyPartitionSize(kScratch, ScratchBase(), ScratchSize());
  }
};

using MtdDeviceInfo = MtdTest;

TEST_F(MtdDeviceInfo, ReportsThePartitionAndZeroesTheRestOfTheBuffer) {
  unsigned char buffer[64];
  // 0xAB marks bytes the call must overwrite.
  std::memset(buffer, 0xAB, sizeof buffer);
  ASSERT_EQ(VALTMTDGetDeviceInfo(kFourBlocks, buffer, sizeof buffer), 0);
  mtd_info_user info;
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.size, 4 * kEraseBlock);
  EXPECT_EQ(info.erasesize, kEraseBlock);
  // The call zeroes all 64 bytes before the ioctl fills the first 32, so bytes 32 to 63 must come
  // back as zero.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 32, 32), std::string(32, '\0'));
}

TEST_F(MtdDeviceInfo, RefusalsAreLogged) {
  struct Case {
    const char* what;
    const char* path;
    bool buffer;
    unsigned size;
    const char* message;
  };
  // 31 is one byte below sizeof(mtd_info_user). /dev/null opens but rejects MEMGETINFO with ENOTTY
  // (25). Query messages carry no path, unlike the read-write open's message.
  const Case cases[] = {
      {"no path", nullptr, true, 64, "VALTMTDGetDeviceInfo({line}): parameter error"},
      {"no buffer", kFourBlocks, false, 64, "VALTMTDGetDeviceInfo({line}): parameter error"},
      {"a buffer too small", kFourBlocks, true, 31,
       "VALTMTDGetDeviceInfo({line}): parameter error"},
      {"a missing device", kMissing, true, 32,
       "VALTMTDGetDeviceInfo({line}): fail to open mtd device, errno = 2"},
      {"not a flash device", "/dev/null", true, 32,
       "VALTMTDGetDeviceInfo({line}): fail to get mtd size, errno = 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSyslog log;
    unsigned char buffer[64] = {};
    EXPECT_EQ(VALTMTDGetDeviceInfo(c.path, c.buffer ? buffer : nullptr, c.size), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
}

using MtdErase = MtdTest;

TEST_F(MtdErase, EveryByteOfThePartitionBecomesFF) {
  // Dirties both ends: the first 100 bytes and the last byte at offset 0x3FFFF.
  ASSERT_EQ(WriteAt(kFourBlocks, 0, std::string(100, '\0')), 0);
  ASSERT_EQ(WriteAt(kFourBlocks, 4 * kEraseBlock - 1, std::string(1, '\x12')), 0);
  DeviceSyslog log;
  EXPECT_EQ(VALTMTDErasePartition(kFourBlocks), 0);
  // All 4 * 64 KiB = 256 KiB must read back as 0xFF.
  EXPECT_EQ(ReadPartition(kFourBlocks), std::string(4 * kBlockBytes, '\xFF'));
  EXPECT_THAT(log.Messages(), IsEmpty());
}

TEST_F(MtdErase, FailuresAreLogged) {
  struct Case {
    const char* path;
    const char* message;
  };
  // The erase opens read-write, so its open failure names the path.
  const Case cases[] = {
      {nullptr, "VALTMTDErasePartition({line}): parameter error"},
      {kMissing, "VALTMTDErasePartition({line}): fail to open mtd device /dev/mtd9, errno = 2"},
      {"/dev/null",
       "VALTMTDErasePartition({line}): Could not get MTD device info for /dev/null, errno = 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DeviceSyslog log;
    EXPECT_EQ(VALTMTDErasePartition(c.path), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
}

using MtdLock = MtdTest;

TEST_F(MtdLock, ALockedPartitionRefusesWritesAndErasesOverItsWholeSize) {
  Rewrite(kFourBlocks, "kept");
  ASSERT_EQ(VALTMTDLockPartition(kFourBlocks), 0);
  DeviceSyslog log;
  // Both the first and the last four bytes (offset 0x3FFFC) are refused with EROFS (30), so the
  // lock covers the whole partition.
  EXPECT_EQ(WriteAt(kFourBlocks, 0, std::string(4, '\0')), EROFS);
  EXPECT_EQ(WriteAt(kFourBlocks, 4 * kEraseBlock - 4, std::string(4, '\0')), EROFS);
  // The logged errno 30 comes from the erase's positive-result path, not from the open.
  EXPECT_EQ(VALTMTDErasePartition(kFourBlocks), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(MatchesRegex(ErrLine("Could not erase MTD device: /dev/mtd5, errno = 30"))));
  // Nothing changed: "kept" followed by 0xFF for the rest of the 256 KiB.
  EXPECT_EQ(ReadPartition(kFourBlocks), "kept" + std::string(4 * kBlockBytes - 4, '\xFF'));
  // Other partitions stay writable.
  Rewrite(kScratch, "free");

  // After unlocking, the same last four bytes and a full erase succeed again.
  ASSERT_EQ(VALTMTDUnlockPartition(kFourBlocks), 0);
  EXPECT_EQ(WriteAt(kFourBlocks, 4 * kEraseBlock - 4, std::string(4, '\0')), 0);
  EXPECT_EQ(VALTMTDErasePartition(kFourBlocks), 0);
}

TEST_F(MtdLock, OnlyModeOneLocks) {
  // Each pass relocks first, so every mode other than 1 is shown to unlock a locked partition.
  for (int mode : {0, 2, -1}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(VALTMTDILock(kScratch, 1), 0);
    ASSERT_EQ(WriteAt(kScratch, 0, "x"), EROFS);
    EXPECT_EQ(VALTMTDILock(kScratch, mode), 0);
    EXPECT_EQ(WriteAt(kScratch, 0, "x"), 0);
  }
}

TEST_F(MtdLock, FailuresAreLogged) {
  struct Case {
    const char* what;
    int (*call)(const char*);
    const char* path;
    const char* message;
  };
  // Both public calls log as VALTMTDILock, because it reports under its own __func__.
  const Case cases[] = {
      {"lock, no path", VALTMTDLockPartition, nullptr, "VALTMTDILock({line}): parameter error"},
      {"unlock, no path", VALTMTDUnlockPartition, nullptr, "VALTMTDILock({line}): parameter error"},
      {"lock, a missing device", VALTMTDLockPartition, kMissing,
       "VALTMTDILock({line}): fail to open mtd device /dev/mtd9, errno = 2"},
      {"unlock, not a flash device", VALTMTDUnlockPartition, "/dev/null",
       "VALTMTDILock({line}): Could not get MTD device info for /dev/null, errno = 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSyslog log;
    EXPECT_EQ(c.call(c.path), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
}

using MtdDirectory = MtdTest;

TEST_F(MtdDirectory, ReadsTheBootLoadersDirectory) {
  const std::vector<FISENTRY> entries = ReadDirectory(kDirectory);
  const devsim::Layout full = valt::test::ParsedReadyLayout("full");
  // Entries must match the layout in order as well as in count.
  ASSERT_EQ(entries.size(), full.entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const devsim::LayoutEntry& placed = full.entries[i];
    SCOPED_TRACE(placed.name);
    EXPECT_EQ(NameOf(entries[i]), placed.name);
    EXPECT_EQ(entries[i].ulFlashBase, placed.flash_base);
    EXPECT_EQ(entries[i].ulSize, placed.size);
    EXPECT_EQ(entries[i].ulDataLength, placed.data_length);
  }
}

// Counting and copying agree on every directory, and a buffer of exactly 256
// bytes per entry holds it: the end mark is not copied.
TEST_F(MtdDirectory, CountingAndCopyingAgree) {
  FISENTRY unterminated = Entry("0123456789abcdef", 0xffc00000, 0x10000, 1);
  FISENTRY odd_name = Entry("rd.gz", 0xffc10000, 0x10000, 2);
  // A first byte of 0xFE still counts as an entry.
  odd_name.szName[0] = '\xFE';  // only 0xFF ends the directory
  FISENTRY end_mark = Entry("", 0, 0, 0);
  // The record named "after" behind it must be neither counted nor copied.
  std::memset(&end_mark, 0xFF, 1);  // the rest of the record is not erased
  struct Case {
    const char* name;
    std::vector<FISENTRY> entries;
    std::string tail;  // what follows the entries
  };
  const Case cases[] = {
      {"erased partition", {}, ""},
      {"one entry", {Entry("zImage", 0xffc00000, 0xe0000, 0xc5eda)}, ""},
      {"name of 16 bytes without NUL, odd first byte", {unterminated, odd_name}, ""},
      {"end mark with data behind its first byte",
       {Entry("a", 1, 2, 3), Entry("b", 4, 5, 6), Entry("c", 7, 8, 9)},
       Bytes({end_mark, Entry("after", 1, 1, 1)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The erase leaves 0xFF after the written bytes, which is what ends each directory. The empty
    // case counts 0.
    Rewrite(kScratch, Bytes(c.entries) + c.tail);
    int used = -1;
    const int n = static_cast<int>(c.entries.size());
    EXPECT_EQ(VALTMTDGetPartitionInfo(kScratch, nullptr, 0, &used), n);
    EXPECT_EQ(used, 256 * n);
    // Copying needs a non-null buffer and a size above 0, so n == 0 still gets one 256-byte slot.
    std::vector<FISENTRY> copy(n == 0 ? 1 : n);
    used = -1;
    EXPECT_EQ(
        VALTMTDGetPartitionInfo(kScratch, copy.data(), 256 * static_cast<int>(copy.size()), &used),
        n);
    EXPECT_EQ(used, 256 * n);
    // Drops the spare slot before the byte comparison.
    copy.resize(n);
    EXPECT_EQ(Bytes(copy), Bytes(c.entries));
  }
}

TEST_F(MtdDirectory, ABufferOneByteShortFailsAfterCopyingWhatFits) {
  const std::vector<FISENTRY> entries = {Entry("a", 1, 2, 3), Entry("b", 4, 5, 6),
                                         Entry("c", 7, 8, 9)};
  Rewrite(kScratch, Bytes(entries));
  std::vector<FISENTRY> copy(3);
  // 0xAA marks untouched memory, so any write to the third slot shows.
  std::memset(copy.data(), 0xAA, 3 * sizeof(FISENTRY));
  const std::string untouched(reinterpret_cast<const char*>(&copy[2]), sizeof(FISENTRY));
  DeviceSyslog log;
  int used = -1;
  // 767 bytes: two entries fit in 512 bytes, but the third needs 768, so the call fails after
  // copying two.
  EXPECT_EQ(VALTMTDGetPartitionInfo(kScratch, copy.data(), 3 * 256 - 1, &used), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(MatchesRegex(ErrLine("VALTMTDGetPartitionInfo({line}): not enough memory"))));
  EXPECT_EQ(Bytes({copy[0], copy[1]}), Bytes({entries[0], entries[1]}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&copy[2]), sizeof(FISENTRY)), untouched);
}

TEST_F(MtdDirectory, ADirectoryWithoutEndMarkIsAShortRead) {
  std::vector<FISENTRY> full;
  full.reserve(ScratchSize() / 256);
  // 0x10000 / 256 = 256 entries fill the one-block partition, leaving no byte for an end mark.
  for (uint32_t i = 0; i < ScratchSize() / 256; ++i) full.push_back(Entry("p", i, 1, 1));
  Rewrite(kScratch, Bytes(full));
  // One spare slot, so the failure is the short read at the device's end, not the buffer check.
  // With errno reset before the read, it logs errno 0.
  std::vector<FISENTRY> copy(full.size() + 1);
  const std::string message = ErrLine(
      "VALTMTDGetPartitionInfo({line}): failed to read from "
      "/dev/mtd4(errno = 0)");
  for (bool counting : {true, false}) {
    SCOPED_TRACE(counting ? "counting" : "copying");
    DeviceSyslog log;
    int used = -1;
    EXPECT_EQ(VALTMTDGetPartitionInfo(kScratch, counting ? nullptr : copy.data(),
                                      counting ? 0 : 256 * static_cast<int>(copy.size()), &used),
              -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(message)));
  }
}

TEST_F(MtdDirectory, RefusalsAreLogged) {
  FISENTRY buffer[2];
  int used = 0;
  struct Case {
    const char* what;
    const char* path;
    FISENTRY* entries;
    int size;
    int* used;
    const char* message;
  };
  // Counting needs size 0, and copying needs a size above 0. A missing device fails the read-only
  // open, whose message has no path.
  const Case cases[] = {
      {"no path", nullptr, nullptr, 0, &used, "VALTMTDGetPartitionInfo({line}): parameter error"},
      {"no count", kDirectory, nullptr, 0, nullptr,
       "VALTMTDGetPartitionInfo({line}): parameter error"},
      {"a size without entries", kDirectory, nullptr, 512, &used,
       "VALTMTDGetPartitionInfo({line}): parameter error"},
      {"entries of size 0", kDirectory, buffer, 0, &used,
       "VALTMTDGetPartitionInfo({line}): parameter error"},
      {"a negative size", kDirectory, buffer, -1, &used,
       "VALTMTDGetPartitionInfo({line}): parameter error"},
      {"a missing device", kMissing, nullptr, 0, &used,
       "VALTMTDGetPartitionInfo({line}): fail to open mtd device, errno = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSyslog log;
    EXPECT_EQ(VALTMTDGetPartitionInfo(c.path, c.entries, c.size, c.used), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
}

// Request 22: the device node addresses the new window.
using MtdPlacement = MtdTest;

TEST_F(MtdPlacement, AMovedPartitionReadsAndReportsItsNewArea) {
  Rewrite(kScratch, "vendor area");
  Rewrite(kFourBlocks, "valtcfg area");
  const std::string scratch = ReadPartition(kScratch);
  const std::string four_blocks = ReadPartition(kFourBlocks);

  // Points kScratch at valtcfg's first two blocks: base of valtcfg, size 0x20000.
  ASSERT_EQ(VALTMTDModifyPartitionSize(kScratch, BaseOf("valtcfg"), 2 * kEraseBlock), 0);
  // Through the moved node, kScratch now reads the first 128 KiB of valtcfg's old content.
  EXPECT_EQ(ReadPartition(kScratch), four_blocks.substr(0, 2 * kBlockBytes));
  unsigned char buffer[32];
  ASSERT_EQ(VALTMTDGetDeviceInfo(kScratch, buffer, sizeof buffer), 0);
  mtd_info_user info;
  std::memcpy(&info, buffer, sizeof info);
  EXPECT_EQ(info.size, 2 * kEraseBlock);
  // Erases through the moved node reach the new area only.
  EXPECT_EQ(VALTMTDErasePartition(kScratch), 0);
  // Only valtcfg's first two blocks became 0xFF. Its last two keep their bytes.
  EXPECT_EQ(ReadPartition(kFourBlocks),
            std::string(2 * kBlockBytes, '\xFF') + four_blocks.substr(2 * kBlockBytes));

  ASSERT_EQ(VALTMTDModifyPartitionSize(kScratch, ScratchBase(), ScratchSize()), 0);
  // The erase reached only valtcfg's area, so vendor's own bytes are back once the placement is
  // restored.
  EXPECT_EQ(ReadPartition(kScratch), scratch);
}

TEST_F(MtdPlacement, FailuresAreLogged) {
  struct Case {
    const char* path;
    uint32_t offset;
    const char* message;
  };
  // An offset of ScratchBase() + 1 is refused with EINVAL (22). That message has no caller prefix,
  // matching this call's ioctl-failure format.
  const Case cases[] = {
      {nullptr, ScratchBase(), "VALTMTDModifyPartitionSize({line}): parameter error"},
      {kMissing, ScratchBase(),
       "VALTMTDModifyPartitionSize({line}): fail to open mtd device /dev/mtd9, errno = 2"},
      {kScratch, ScratchBase() + 1, "Failed to set the mtd info of /dev/mtd4 by ioctl, errno = 22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DeviceSyslog log;
    EXPECT_EQ(VALTMTDModifyPartitionSize(c.path, c.offset, ScratchSize()), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
  // After the refused requests, kScratch still spans its original size.
  EXPECT_EQ(ReadPartition(kScratch).size(), ScratchSize());
}

// Request 23: the named entry of the stored directory is replaced.
using MtdFisEntry = MtdTest;

TEST_F(MtdFisEntry, ReplacesOnlyTheNamedEntry) {
  const std::vector<FISENTRY> before = ReadDirectory(kDirectory);
  ASSERT_EQ(before.size(), 8u);
  // In the full layout, vendor is entry 4 of 8.
  const FISENTRY& vendor = before[4];
  ASSERT_EQ(NameOf(vendor), "vendor");

  MTDFISINFO info = FisInfo("vendor", 0xfff50000, 0x20000, 0x1234);
  ASSERT_EQ(VALTMTDModifyFISEntry(kDirectory, &info), 0);
  std::vector<FISENTRY> expected = before;
  expected[4].ulFlashBase = 0xfff50000;
  expected[4].ulSize = 0x20000;
  expected[4].ulDataLength = 0x1234;
  const std::vector<FISENTRY> after = ReadDirectory(kDirectory);
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(NameOf(after[4]), "vendor");
  EXPECT_EQ(after[4].ulFlashBase, 0xfff50000u);
  EXPECT_EQ(after[4].ulSize, 0x20000u);
  EXPECT_EQ(after[4].ulDataLength, 0x1234u);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i != 4) {
      // Every other entry stays byte-identical.
      EXPECT_EQ(Bytes({after[i]}), Bytes({before[i]})) << NameOf(before[i]);
    }
  }

  info.ulFlashBase = vendor.ulFlashBase;
  info.ulSize = vendor.ulSize;
  info.ulDataLength = vendor.ulDataLength;
  // Writes vendor's original values back, after which the whole directory must equal its first
  // reading.
  ASSERT_EQ(VALTMTDModifyFISEntry(kDirectory, &info), 0);
  EXPECT_EQ(Bytes(ReadDirectory(kDirectory)), Bytes(before));
}

// Names use the whole field: 15 characters and the NUL that ends them select
// an entry, a 16th character makes no name at all.
TEST_F(MtdFisEntry, AFifteenCharacterNameSelectsItsEntry) {
  const std::vector<FISENTRY> before = ReadDirectory(kDirectory);
  ASSERT_EQ(before.size(), 8u);
  std::vector<FISENTRY> with_long_names = before;
  with_long_names.push_back(Entry("fifteen-chars-X", 0xffc00000, 0x10000, 1));
  // Entry 8's 15 characters leave room for a NUL. Entry 9's 16 characters fill the field.
  with_long_names.push_back(Entry("fifteen-chars-XY", 0xffc00000, 0x10000, 1));
  Rewrite(kDirectory, Bytes(with_long_names));

  const MTDFISINFO info = FisInfo("fifteen-chars-X", 0xffc10000, 0x20000, 0x1000);
  EXPECT_EQ(VALTMTDModifyFISEntry(kDirectory, &info), 0);
  MTDFISINFO unterminated = info;
  // All 16 bytes are copied with no NUL, so the request names no entry and is refused with EINVAL.
  std::memcpy(unterminated.szName, "fifteen-chars-XY", sizeof unterminated.szName);
  DeviceSyslog log;
  EXPECT_EQ(VALTMTDModifyFISEntry(kDirectory, &unterminated), -1);
  EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(
                                  "VALTMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 "
                                  "by ioctl, errno = 22"))));

  std::vector<FISENTRY> expected = with_long_names;
  // Only entry 8 changes. Entry 9 keeps its values.
  expected[8].ulFlashBase = 0xffc10000;
  expected[8].ulSize = 0x20000;
  expected[8].ulDataLength = 0x1000;
  EXPECT_EQ(Bytes(ReadDirectory(kDirectory)), Bytes(expected));
  // TearDown does not restore kDirectory, so the test puts the original directory back itself.
  Rewrite(kDirectory, Bytes(before));
}

TEST_F(MtdFisEntry, FailuresAreLogged) {
  const MTDFISINFO vendor = FisInfo("vendor", ScratchBase(), ScratchSize(), 0);
  MTDFISINFO unknown = vendor;
  std::strcpy(unknown.szName, "nosuch");
  struct Case {
    const char* what;
    const char* path;
    const MTDFISINFO* info;
    const char* message;
  };
  // A device without a directory gives EINVAL (22). An unknown name gives ENOENT (2).
  const Case cases[] = {
      {"no path", nullptr, &vendor, "VALTMTDModifyFISEntry({line}): parameter error"},
      {"no entry", kDirectory, nullptr, "VALTMTDModifyFISEntry({line}): parameter error"},
      {"a missing device", kMissing, &vendor,
       "VALTMTDModifyFISEntry({line}): fail to open mtd device /dev/mtd9, errno = 2"},
      {"not the directory's device", kScratch, &vendor,
       "VALTMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd4 by ioctl, errno = 22"},
      {"an entry the directory lacks", kDirectory, &unknown,
       "VALTMTDModifyFISEntry: Failed to set the mtd info of /dev/mtd7 by ioctl, errno = 2"},
  };
  const std::string before = Bytes(ReadDirectory(kDirectory));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeviceSyslog log;
    EXPECT_EQ(VALTMTDModifyFISEntry(c.path, c.info), -1);
    EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(ErrLine(c.message))));
  }
  // None of the refused requests altered the stored directory.
  EXPECT_EQ(Bytes(ReadDirectory(kDirectory)), before);
}

}  // namespace
