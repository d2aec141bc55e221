// The simulated flash through the kernel's own interfaces: open, ioctl, read,
// write and dd on the FUSE partition files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devsim/fixtures/layout.h"
#include "devsim/flash/fis_directory.h"
#include "devsim/flash/served_flash.h"
#include "base/fd.h"
#include "tests/support/process.h"

namespace devsim {
namespace {

using valt::test::RunProgram;
using test::ServedFlash;

// A junior board on a small flash: 64 KiB erase blocks, one free block at
// 0xfff60000.
constexpr char kSmallJunior[] = R"(kind fis
board junior
base 0xfff00000
size 0x80000
RedBoot          0xfff00000 0x10000 0x100  fill:0x11
zImage           0xfff10000 0x20000 0x8000 pattern
rd.gz            0xfff30000 0x10000 0x0
vendor           0xfff40000 0x10000 0x10   fill:0x22
"RedBoot Config" 0xfff50000 0x10000 0x0
"FIS Directory"  0xfff70000 0x10000 0x600
)";
constexpr uint32_t kBase = 0xfff00000;
constexpr uint32_t kBlock = 0x10000;
// Indices of the layout rows above in order: RedBoot 0, zImage 1, rd.gz 2, vendor 3, "RedBoot
// Config" 4, "FIS Directory" 5.
constexpr int kRedBoot = 0, kZImage = 1, kRdGz = 2, kVendor = 3, kFisDir = 5;

valt::UniqueFd OpenDev(const std::string& path, int flags = O_RDWR) {
  // O_CLOEXEC keeps partition descriptors out of the dd processes the tests start.
  valt::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  // EXPECT rather than ASSERT, so a failed open yields an invalid descriptor and the test goes on
  // reporting.
  EXPECT_TRUE(fd) << path << ": " << std::strerror(errno);
  return fd;
}

// 0 or the errno of the request.
int Request(int fd, unsigned long request, const void* arg) {
  // Returns a positive errno, unlike PWrite and PReadResult, which return it negated.
  return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
}
int Range(int fd, unsigned long request, uint32_t start, uint32_t length) {
  // Offsets inside the partition, as MEMERASE, MEMLOCK and MEMUNLOCK take them.
  const erase_info_user range = {start, length};
  return Request(fd, request, &range);
}
int Move(int fd, uint32_t address, uint32_t size) {
  // The two words are the new window's absolute flash address and its size.
  const uint32_t placement[2] = {address, size};
  return Request(fd, 0x40084D16, placement);
}
int ReplaceEntry(int fd, const char* name, uint32_t base, uint32_t size, uint32_t length) {
  MtdFisInfo info = {};
  // The struct is zeroed first, so a shorter name stays terminated; a name as long as the field
  // would leave no terminator.
  std::strncpy(info.name, name, sizeof info.name);
  info.flash_base = base;
  info.size = size;
  info.data_length = length;
  return Request(fd, 0x401C4D17, &info);
}

// Bytes written, or -errno.
ssize_t PWrite(int fd, const std::string& data, off_t offset) {
  const ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
  // Negated errno so results compare directly with -ENOSPC, -EROFS or -EIO.
  return n < 0 ? -errno : n;
}
std::string PRead(int fd, size_t length, off_t offset) {
  std::string data(length, '\0');
  const ssize_t n = ::pread(fd, data.data(), length, offset);
  EXPECT_GE(n, 0) << std::strerror(errno);
  // Shrinks to the bytes actually read, so a read cut short at a partition's end shows as a
  // shorter string, "ab" below.
  data.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return data;
}
ssize_t PReadResult(int fd, size_t length, off_t offset) {
  std::string data(length, '\0');
  // For reads whose count itself is checked, including 0 at or past the end, without expecting
  // success.
  const ssize_t n = ::pread(fd, data.data(), length, offset);
  return n < 0 ? -errno : n;
}

std::string Bytes(size_t n, char c) { return std::string(n, c); }
std::string ImageAt(const ServedFlash& f, uint32_t address, size_t length) {
  // Addresses are absolute; subtracting kBase gives the image offset, so 0xfff40000 reads from
  // 0x40000.
  return f.Image().substr(address - kBase, length);
}

TEST(FlashGeometry, InfoAndSizeAreThePartitions) {
  ServedFlash f(kSmallJunior);
  struct Case {
    int part;
    uint32_t size;
  };
  // MEMGETINFO and fstat must both report the window sizes from the layout, and the erase block
  // size must be 64 KiB.
  for (const Case c : {Case{kRedBoot, 0x10000}, Case{kZImage, 0x20000}, Case{kFisDir, 0x10000}}) {
    SCOPED_TRACE(c.part);
    valt::UniqueFd fd = OpenDev(f.Dev(c.part));
    mtd_info_user info;
    ASSERT_EQ(Request(fd.get(), MEMGETINFO, &info), 0);
    EXPECT_EQ(info.type, MTD_NORFLASH);
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.erasesize, kBlock);
    struct stat st;
    ASSERT_EQ(::fstat(fd.get(), &st), 0);
    EXPECT_EQ(st.st_size, c.size);
  }
  // Only the six partitions the board has appear; mtd6 and the bare "mtd" map to -1.
  EXPECT_EQ(valt::test::ListDir(f.MountPoint()), "mtd0 mtd1 mtd2 mtd3 mtd4 mtd5");
  EXPECT_EQ(f.flash().PartitionOfPath("mtd5"), 5);
  EXPECT_EQ(f.flash().PartitionOfPath("/mtd1"), 1);
  EXPECT_EQ(f.flash().PartitionOfPath("mtd6"), -1);
  EXPECT_EQ(f.flash().PartitionOfPath("mtd"), -1);
}

TEST(FlashNor, EraseSetsWholeBlocksAndWritesOnlyClearBits) {
  ServedFlash f(kSmallJunior);
  valt::UniqueFd fd = OpenDev(f.Dev(kZImage));
  const std::string before = PRead(fd.get(), 0x20000, 0);
  // zImage's data length 0x8000 holds the layout's pattern, and the rest of its two blocks is
  // erased.
  ASSERT_EQ(before, PatternBytes("zImage", 0x8000) + Bytes(0x18000, '\xFF'));

  // Writing over data without an erase corrupts it: old AND new.
  ASSERT_EQ(PWrite(fd.get(), Bytes(4, '\x0F'), 0), 4);
  std::string anded = before.substr(0, 4);
  for (char& c : anded) c &= 0x0F;
  EXPECT_EQ(PRead(fd.get(), 4, 0), anded);

  ASSERT_EQ(Range(fd.get(), MEMERASE, 0, kBlock), 0);
  EXPECT_EQ(PRead(fd.get(), kBlock, 0), Bytes(kBlock, '\xFF'));
  // Only the erased block changed; the image holds what the file shows.
  EXPECT_EQ(ImageAt(f, 0xfff10000, 0x20000), Bytes(kBlock, '\xFF') + before.substr(kBlock));

  // Right after an erase every bit is 1, so the AND keeps the written bytes exactly.
  ASSERT_EQ(PWrite(fd.get(), "\x5A\xA5", 0x100), 2);
  EXPECT_EQ(PRead(fd.get(), 2, 0x100), "\x5A\xA5");

  struct Bad {
    uint32_t start, length;
  };
  // In turn: start not on a block, length not whole blocks, zero length, a range running past the
  // 0x20000 end, and a start beyond the end.
  for (const Bad b : {Bad{0x100, kBlock}, Bad{0, 0x100}, Bad{0, 0}, Bad{kBlock, 2 * kBlock},
                      Bad{0x30000, kBlock}}) {
    SCOPED_TRACE(b.start);
    EXPECT_EQ(Range(fd.get(), MEMERASE, b.start, b.length), EINVAL);
  }
}

TEST(FlashNor, LockedBlocksRefuseWritesAndErasesUntilUnlocked) {
  ServedFlash f(kSmallJunior);
  valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
  // Reads still work on the locked block; rd.gz has data length 0, so they give 0xFF.
  ASSERT_EQ(Range(fd.get(), MEMLOCK, 0, kBlock), 0);
  EXPECT_EQ(PWrite(fd.get(), "x", 0), -EROFS);
  EXPECT_EQ(Range(fd.get(), MEMERASE, 0, kBlock), EROFS);
  EXPECT_EQ(PRead(fd.get(), 4, 0), Bytes(4, '\xFF'));
  // Two blocks exceed rd.gz's single block, so the range is invalid before any lock is set.
  EXPECT_EQ(Range(fd.get(), MEMLOCK, 0, 2 * kBlock), EINVAL);

  // The lock outlives the run, as the flash's own lock bits do.
  fd.reset();
  // The lock comes back from flash.conf after the restart.
  f.Restart();
  fd = OpenDev(f.Dev(kRdGz));
  EXPECT_EQ(PWrite(fd.get(), "x", 0), -EROFS);
  ASSERT_EQ(Range(fd.get(), MEMUNLOCK, 0, kBlock), 0);
  EXPECT_EQ(PWrite(fd.get(), "x", 0), 1);
  EXPECT_EQ(Range(fd.get(), MEMERASE, 0, kBlock), 0);
}

TEST(FlashNor, TheEndOfAPartition) {
  ServedFlash f(kSmallJunior);
  valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
  // Only 0xfffe and 0xffff remain, so 2 of the 4 bytes are written.
  EXPECT_EQ(PWrite(fd.get(), "abcd", kBlock - 2), 2);  // cut short at the end
  EXPECT_EQ(PWrite(fd.get(), "x", kBlock), -ENOSPC);
  EXPECT_EQ(PWrite(fd.get(), "x", kBlock + 5), -ENOSPC);
  EXPECT_EQ(PRead(fd.get(), 8, kBlock - 2), "ab");
  // A read at or far past the end returns 0 bytes, not an error.
  EXPECT_EQ(PReadResult(fd.get(), 8, kBlock), 0);
  EXPECT_EQ(PReadResult(fd.get(), 8, 10 * kBlock), 0);
  // The next partition is untouched.
  EXPECT_EQ(ImageAt(f, 0xfff40000, 0x11), Bytes(0x10, '\x22') + "\xFF");
}

TEST(FlashNor, DdWritesAPartitionAndOpenTruncationChangesNothing) {
  ServedFlash f(kSmallJunior);
  valt::test::TempDir dir;
  const std::string data = PatternBytes("dd", 0x14000);
  // 0x14000 bytes are five dd blocks of 16384; the remaining 0xC000 bytes of zImage stay erased.
  const std::string file = dir.Write("image", data);
  std::string output;
  {
    valt::UniqueFd fd = OpenDev(f.Dev(kZImage));
    ASSERT_EQ(Range(fd.get(), MEMERASE, 0, 0x20000), 0);
  }
  // dd opens its output with O_TRUNC unless told otherwise; the partition keeps its size, as the
  // fstat below shows.
  ASSERT_EQ(RunProgram({"/bin/dd", "if=" + file, "of=" + f.Dev(kZImage), "bs=16384"}, &output), 0)
      << output;
  valt::UniqueFd fd = OpenDev(f.Dev(kZImage), O_RDONLY);
  EXPECT_EQ(PRead(fd.get(), 0x20000, 0), data + Bytes(0xC000, '\xFF'));
  struct stat st;
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_size, 0x20000);

  // dd past the end: it stops with "No space left on device".
  const std::string big = dir.Write("big", PatternBytes("big", 0x30000));
  // The first four 0x4000 writes fill rd.gz's 0x10000 bytes; the fifth starts at the end and gets
  // ENOSPC.
  EXPECT_NE(RunProgram({"/bin/dd", "if=" + big, "of=" + f.Dev(kRdGz), "bs=16384"}, &output), 0);
  EXPECT_NE(output.find("No space left on device"), std::string::npos) << output;
}

// flash.conf is replaced (a synced write) only when a request changes what it
// holds: an unlock of unlocked blocks or a move to the window a partition
// already has leaves the file alone; a lock replaces it.
TEST(FlashNor, OnlyAChangedStateIsWrittenBack) {
  ServedFlash f(kSmallJunior);
  const std::string conf = f.StateDir() + "/flash.conf";
  // A second name keeps the file as it was alive, so that a replacement
  // cannot be given its inode number again.
  const std::string kept = f.StateDir() + "/flash.conf.kept";
  ASSERT_EQ(::link(conf.c_str(), kept.c_str()), 0) << std::strerror(errno);
  // A replacement by rename gives the path a new inode, so a changed st_ino means the file was
  // rewritten.
  const auto replaced = [&] {
    struct stat now, old;
    EXPECT_EQ(::stat(conf.c_str(), &now), 0) << conf;
    EXPECT_EQ(::stat(kept.c_str(), &old), 0) << kept;
    return now.st_ino != old.st_ino;
  };
  valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
  // rd.gz was unlocked and already at 0xfff30000+0x10000, so neither request changes the state.
  ASSERT_EQ(Range(fd.get(), MEMUNLOCK, 0, kBlock), 0);
  ASSERT_EQ(Move(fd.get(), 0xfff30000, kBlock), 0);
  EXPECT_FALSE(replaced());
  ASSERT_EQ(Range(fd.get(), MEMLOCK, 0, kBlock), 0);
  EXPECT_TRUE(replaced());
  // The locked range is stored as a flash address, not as offset 0 of mtd2.
  EXPECT_NE(valt::test::ReadFile(conf).find("locked 0xfff30000 0x10000"), std::string::npos)
      << valt::test::ReadFile(conf);
}

TEST(FlashKernelRequests, MoveAndResizeAPartitionThenUseTheNewWindow) {
  ServedFlash f(kSmallJunior);
  valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
  // rd.gz grows into the free block after "RedBoot Config".
  ASSERT_EQ(Move(fd.get(), 0xfff50000, 2 * kBlock), 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_size, 2 * kBlock);
  mtd_info_user info;
  ASSERT_EQ(Request(fd.get(), MEMGETINFO, &info), 0);
  EXPECT_EQ(info.size, 2 * kBlock);

  ASSERT_EQ(Range(fd.get(), MEMERASE, 0, 2 * kBlock), 0);
  // Offset kBlock+3 in the new window is flash address 0xfff60003.
  ASSERT_EQ(PWrite(fd.get(), "moved", kBlock + 3), 5);
  EXPECT_EQ(ImageAt(f, 0xfff60003, 5), "moved");
  EXPECT_EQ(ImageAt(f, 0xfff30000, 4), Bytes(4, '\xFF'));  // the old window is left as it was

  struct Bad {
    uint32_t address, size;
  };
  // In turn: below the flash base, ending at 0xfff90000 past the flash end 0xfff80000, zero size,
  // an address half a block off, a size of half a block, and address 0 outside the flash.
  for (const Bad b : {Bad{0xffef0000, kBlock}, Bad{0xfff70000, 2 * kBlock}, Bad{0xfff50000, 0},
                      Bad{0xfff58000, kBlock}, Bad{0xfff50000, 0x8000}, Bad{0, kBlock}}) {
    SCOPED_TRACE(b.address);
    EXPECT_EQ(Move(fd.get(), b.address, b.size), EINVAL);
  }
}

TEST(FlashKernelRequests, ReplaceAFisEntryEvenWhileTheDirectoryIsLocked) {
  ServedFlash f(kSmallJunior);
  valt::UniqueFd dir = OpenDev(f.Dev(kFisDir));
  // The directory block is locked before the replacement, which must still succeed.
  ASSERT_EQ(Range(dir.get(), MEMLOCK, 0, kBlock), 0);
  // "RD.GZ" finds the entry stored as "rd.gz", and the stored name keeps its case.
  ASSERT_EQ(ReplaceEntry(dir.get(), "RD.GZ", 0xfff50000, 2 * kBlock, 0x12345), 0);

  const std::string bytes = PRead(dir.get(), 0x700, 0);
  const std::vector<FisEntry> entries =
      DecodeFisDirectory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[2].name, "rd.gz");
  EXPECT_EQ(entries[2].flash_base, 0xfff50000u);
  // mem_base keeps its old value, and the neighbouring entry's base is unchanged.
  EXPECT_EQ(entries[2].mem_base, 0xfff30000u);  // only base, size and length are replaced
  EXPECT_EQ(entries[2].size, 2 * kBlock);
  EXPECT_EQ(entries[2].data_length, 0x12345u);
  EXPECT_EQ(entries[3].flash_base, 0xfff40000u);

  // An unknown name gives ENOENT; the same request on mtd2 gives EINVAL; a name field filled with
  // 'a' and no terminator gives EINVAL.
  EXPECT_EQ(ReplaceEntry(dir.get(), "nothere", 0xfff50000, kBlock, 0), ENOENT);
  valt::UniqueFd other = OpenDev(f.Dev(kRdGz));
  EXPECT_EQ(ReplaceEntry(other.get(), "rd.gz", 0xfff50000, kBlock, 0), EINVAL);
  MtdFisInfo unterminated;
  std::memset(&unterminated, 'a', sizeof unterminated);
  EXPECT_EQ(Request(dir.get(), 0x401C4D17, &unterminated), EINVAL);
  // Programs still cannot write the locked directory.
  EXPECT_EQ(PWrite(dir.get(), "x", 0x700), -EROFS);
}

TEST(FlashBoot, WindowsComeFromTheStoredDirectoryElseFromTheLastRun) {
  ServedFlash f(kSmallJunior);
  {
    valt::UniqueFd dir = OpenDev(f.Dev(kFisDir));
    // The directory now says rd.gz is two blocks at 0xfff50000; the vendor move touches only
    // flash.conf, not the directory.
    ASSERT_EQ(ReplaceEntry(dir.get(), "rd.gz", 0xfff50000, 2 * kBlock, 0), 0);
    valt::UniqueFd vendor = OpenDev(f.Dev(kVendor));
    ASSERT_EQ(Move(vendor.get(), 0xfff60000, kBlock), 0);
  }
  // rd.gz: the directory says 0xfff50000; vendor: the directory still says
  // 0xfff40000, and the boot loader's word wins over the move.
  f.Restart();
  struct stat st;
  ASSERT_EQ(::stat(f.Dev(kRdGz).c_str(), &st), 0);
  // After the restart rd.gz has the directory's size, and vendor is back at 0xfff40000, where its
  // 0x22 fill is.
  EXPECT_EQ(st.st_size, 2 * kBlock);
  {
    valt::UniqueFd vendor = OpenDev(f.Dev(kVendor));
    EXPECT_EQ(PRead(vendor.get(), 1, 0), "\x22");
    ASSERT_EQ(Move(vendor.get(), 0xfff60000, kBlock), 0);
    valt::UniqueFd dir = OpenDev(f.Dev(kFisDir));
    // Erasing the directory leaves no entries to read at the next start.
    ASSERT_EQ(Range(dir.get(), MEMERASE, 0, kBlock), 0);
  }
  // An erased directory lists nothing: every window stays where the last run
  // left it.
  f.Restart();
  valt::UniqueFd vendor = OpenDev(f.Dev(kVendor));
  // vendor is now at 0xfff60000, an erased block, and rd.gz keeps the two blocks flash.conf
  // recorded.
  EXPECT_EQ(PRead(vendor.get(), 1, 0), "\xFF");
  ASSERT_EQ(::stat(f.Dev(kRdGz).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2 * kBlock);
}

TEST(FlashMsys, TableFormatAndOverwrite) {
  ServedFlash f("msys");
  Flash& flash = f.flash();
  uint32_t pairs[16];
  // The table is pairs of {size, data length} in bytes, one pair per partition.
  ASSERT_EQ(flash.MsysGetTable(pairs), 0);
  EXPECT_EQ(pairs[0], 0x40000u);
  EXPECT_EQ(pairs[1], 0x3a448u);
  EXPECT_EQ(pairs[6], 0x960000u);
  EXPECT_EQ(pairs[7], 0x800000u);

  // Overwritable without an erase; the data length follows what was written.
  valt::UniqueFd fd = OpenDev(f.Dev(1));
  // No erase first: the bytes read back exactly, not ANDed with the old ones.
  ASSERT_EQ(PWrite(fd.get(), "\x0F\xF0", 0), 2);
  EXPECT_EQ(PRead(fd.get(), 2, 0), "\x0F\xF0");
  mtd_info_user info;
  ASSERT_EQ(Request(fd.get(), MEMGETINFO, &info), 0);
  // 0x180000 bytes are 96 units of 16384.
  EXPECT_EQ(info.size, 0x180000u);
  EXPECT_EQ(info.erasesize, kMsysUnitSize);

  // 968 is above the 967 units and 0 below 1; only after a valid format is the whole table zero.
  EXPECT_EQ(flash.MsysFormat(968), -EINVAL);
  EXPECT_EQ(flash.MsysFormat(0), -EINVAL);
  ASSERT_EQ(flash.MsysFormat(967), 0);
  ASSERT_EQ(flash.MsysGetTable(pairs), 0);
  for (uint32_t word : pairs) EXPECT_EQ(word, 0u);

  // 900+60+8 = 968 units, one more than the flash has.
  const uint32_t too_many[8] = {900, 60, 8, 0, 0, 0, 0, 0};
  EXPECT_EQ(flash.MsysSetTable(too_many), -EINVAL);
  // These add up to 920 units, which fit in 967.
  const uint32_t units[8] = {16, 100, 160, 600, 4, 32, 4, 4};
  ASSERT_EQ(flash.MsysSetTable(units), 0);
  valt::UniqueFd second = OpenDev(f.Dev(1));
  EXPECT_EQ(PRead(second.get(), 4, 0), Bytes(4, '\xFF'));  // formatted: empty
  ASSERT_EQ(PWrite(second.get(), Bytes(20000, 'z'), 0), 20000);
  // The last 3 bytes of partition 1's 100 units; a write at the end itself gets ENOSPC.
  ASSERT_EQ(PWrite(second.get(), "end", 100 * kMsysUnitSize - 3), 3);
  EXPECT_EQ(PWrite(second.get(), "x", 100 * kMsysUnitSize), -ENOSPC);
  // Partition 1 starts after partition 0's 16 units.
  EXPECT_EQ(f.Image().substr(16 * kMsysUnitSize, 3), "zzz");

  ASSERT_EQ(flash.MsysGetTable(pairs), 0);
  // Partition 0 was never written, so its data length is 0; partition 1's last write ended at its
  // end, so its data length is its full 100 units.
  EXPECT_EQ(pairs[0], 16 * kMsysUnitSize);
  EXPECT_EQ(pairs[1], 0u);
  EXPECT_EQ(pairs[2], 100 * kMsysUnitSize);
  EXPECT_EQ(pairs[3], 100 * kMsysUnitSize);  // written up to its end
  EXPECT_EQ(pairs[6], 600 * kMsysUnitSize);
  EXPECT_EQ(pairs[7], 0u);

  // The table and data lengths outlive the run.
  second.reset();
  fd.reset();
  f.Restart();
  uint32_t again[16];
  ASSERT_EQ(f.flash().MsysGetTable(again), 0);
  EXPECT_EQ(std::vector<uint32_t>(again, again + 16), std::vector<uint32_t>(pairs, pairs + 16));
}

TEST(FlashMsys, FisRequestsAreNotAnsweredAndViceVersa) {
  ServedFlash msys("msys");
  valt::UniqueFd fd = OpenDev(msys.Dev(0));
  // The move request is not answered on msys, and the M-Systems calls are not answered on fis.
  EXPECT_EQ(Move(fd.get(), 0, kMsysUnitSize), ENOTTY);
  ServedFlash fis(kSmallJunior);
  uint32_t pairs[16];
  EXPECT_EQ(fis.flash().MsysGetTable(pairs), -ENOTTY);
  EXPECT_EQ(fis.flash().MsysFormat(967), -ENOTTY);
}

TEST(FlashFaults, FailOrCorruptTheNthOperation) {
  using Op = FlashFault::Op;
  using Effect = FlashFault::Effect;
  struct Case {
    const char* name;
    FlashFault fault;
    // The effect shows on the call of this number (1-based) of the sequence
    // below: erase mtd2, write mtd2, read mtd2, erase mtd3, write mtd3, read
    // mtd3, write mtd2, read mtd2.
    int failing_step;
    int error;  // errno, or 0 for a bit flip
  };
  // Erases are steps 1 and 4, writes 2, 5 and 7, reads 3, 6 and 8, so the second erase overall is
  // step 4, the second mtd2 write step 7, and the second mtd2 read and the third read overall both
  // step 8.
  const Case cases[] = {
      {"second erase overall", {Op::kErase, -1, 2, Effect::kEio}, 4, EIO},
      {"first erase of mtd3", {Op::kErase, 3, 1, Effect::kEio}, 4, EIO},
      {"second write of mtd2", {Op::kWrite, 2, 2, Effect::kEio}, 7, EIO},
      {"second write overall", {Op::kWrite, -1, 2, Effect::kEio}, 5, EIO},
      {"first read overall", {Op::kRead, -1, 1, Effect::kEio}, 3, EIO},
      {"second read of mtd2 flips", {Op::kRead, 2, 2, Effect::kBitFlip}, 8, 0},
      {"third read overall flips", {Op::kRead, -1, 3, Effect::kBitFlip}, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashConfig config;
    config.faults = {c.fault};
    ServedFlash f(kSmallJunior, config);
    valt::UniqueFd mtd2 = OpenDev(f.Dev(kRdGz));
    valt::UniqueFd mtd3 = OpenDev(f.Dev(kVendor));
    int step = 0;
    auto expect = [&](int result_errno, bool flipped) {
      ++step;
      SCOPED_TRACE(step);
      if (step == c.failing_step) {
        EXPECT_EQ(result_errno, c.error);
        EXPECT_EQ(flipped, c.error == 0);
      } else {
        EXPECT_EQ(result_errno, 0);
        EXPECT_FALSE(flipped);
      }
    };
    auto write = [&](int fd) {
      // Writes 0x40 at offset 0; after the erase the byte reads back as 0x40.
      const ssize_t n = PWrite(fd, "\x40", 0);
      return n == 1 ? 0 : static_cast<int>(-n);
    };
    auto read = [&](int fd) {
      char byte = 0;
      const ssize_t n = ::pread(fd, &byte, 1, 0);
      // A flip of bit 0 turns 0x40 into 0x41, so only that byte counts as flipped; a byte from a
      // failed erase or write reads otherwise and shows no flip.
      expect(n == 1 ? 0 : errno, n == 1 && byte == '\x41');
    };
    expect(Range(mtd2.get(), MEMERASE, 0, kBlock), false);
    expect(write(mtd2.get()), false);
    read(mtd2.get());
    expect(Range(mtd3.get(), MEMERASE, 0, kBlock), false);
    expect(write(mtd3.get()), false);
    read(mtd3.get());
    expect(write(mtd2.get()), false);
    read(mtd2.get());
  }
}

TEST(FlashJournal, RecordsEveryRequestInOrder) {
  ServedFlash f(kSmallJunior);
  {
    valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
    mtd_info_user info;
    Request(fd.get(), MEMGETINFO, &info);
    Range(fd.get(), MEMERASE, 0, kBlock);
    PWrite(fd.get(), "abc", 0x10);
    PWrite(fd.get(), "x", kBlock);
    PReadResult(fd.get(), 8, kBlock - 4);
    Range(fd.get(), MEMLOCK, 0, kBlock);
    Range(fd.get(), MEMUNLOCK, 0, kBlock);
    Move(fd.get(), 0xfff50000, 2 * kBlock);
    valt::UniqueFd dir = OpenDev(f.Dev(kFisDir));
    ReplaceEntry(dir.get(), "rd.gz", 0xfff50000, 2 * kBlock, 3);
  }
  // Each line gives request, partition, offset, length and result; the read asks for 8 bytes 4
  // before the end and gets 4, and the FIS entry replacement is recorded on mtd5 with the new base
  // and size.
  EXPECT_EQ(f.JournalText(),
            "MEMGETINFO mtd2 0x0 0x0 0\n"
            "MEMERASE mtd2 0x0 0x10000 0\n"
            "write mtd2 0x10 0x3 3\n"
            "write mtd2 0x10000 0x1 -ENOSPC\n"
            "read mtd2 0xfffc 0x8 4\n"
            "MEMLOCK mtd2 0x0 0x10000 0\n"
            "MEMUNLOCK mtd2 0x0 0x10000 0\n"
            "0x40084D16 mtd2 0xfff50000 0x20000 0\n"
            "0x401C4D17 mtd5 0xfff50000 0x20000 0\n");
}

TEST(FlashPowerCut, TheImageKeepsWhatWasWrittenBeforeTheCut) {
  valt::test::TempDir scratch;
  const std::string source = scratch.Write("source", PatternBytes("cut", 0x10000));
  // Set by the test's thread after fork, read by the flash's thread at the
  // cut, which may come first.
  std::atomic<pid_t> writer{-1};
  std::atomic<int> cuts{0};
  FlashConfig config;
  // Requests: MEMERASE (1), then dd's 4096-byte writes (2, 3, ...): the cut
  // replaces the fourth write.
  config.power_cut_at = 5;
  // Runs on the flash's thread; it waits for the fork result, which the test thread may not have
  // stored yet, then kills dd.
  config.on_power_cut = [&] {
    ++cuts;
    while (writer.load() <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(writer.load(), SIGKILL);
  };
  ServedFlash f(kSmallJunior, config);
  {
    valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
    ASSERT_EQ(Range(fd.get(), MEMERASE, 0, kBlock), 0);
  }
  // dd runs as a separate process so the cut can kill it in the middle of its writes.
  writer = ::fork();
  if (writer == 0) {
    const char* args[] = {"/bin/dd", nullptr, nullptr, "bs=4096", "status=none", nullptr};
    const std::string in = "if=" + source, out = "of=" + f.Dev(kRdGz);
    args[1] = in.c_str();
    args[2] = out.c_str();
    ::execv(args[0], const_cast<char**>(args));
    ::_exit(127);
  }
  ASSERT_GT(writer.load(), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // dd must have died from the cut's SIGKILL, and the cut must have happened exactly once.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(cuts, 1);

  // Three completed 4096-byte writes, 0x3000 bytes; the rest of the block stays erased.
  const std::string written = PatternBytes("cut", 3 * 4096);
  EXPECT_EQ(ImageAt(f, 0xfff30000, kBlock), written + Bytes(kBlock - written.size(), '\xFF'));
  // After the cut nothing reaches the flash.
  valt::UniqueFd fd = OpenDev(f.Dev(kRdGz));
  // After the cut, writes and erases fail with EIO and the image keeps what it held.
  EXPECT_EQ(PWrite(fd.get(), "x", 0x8000), -EIO);
  EXPECT_EQ(Range(fd.get(), MEMERASE, 0, kBlock), EIO);
  EXPECT_EQ(ImageAt(f, 0xfff30000, kBlock), written + Bytes(kBlock - written.size(), '\xFF'));
  // The cut request is recorded as CUT, and the requests after it as -EIO.
  EXPECT_EQ(f.JournalText(),
            "MEMERASE mtd2 0x0 0x10000 0\n"
            "write mtd2 0x0 0x1000 4096\n"
            "write mtd2 0x1000 0x1000 4096\n"
            "write mtd2 0x2000 0x1000 4096\n"
            "write mtd2 0x3000 0x1000 CUT\n"
            "write mtd2 0x8000 0x1 -EIO\n"
            "MEMERASE mtd2 0x0 0x10000 -EIO\n");
}

}  // namespace
}  // namespace devsim
