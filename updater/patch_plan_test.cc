// The patch plan: the rows UPDTInitPatchInfo builds from a FIS directory and
// a package, and the rebalancing with its refusals. The erase block size comes
// from a simulated flash's "FIS Directory" partition.
#include "patch_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "devsim/flash/served_flash.h"
#include "partition_tables.h"
#include "run_state.h"
#include "tests/support/ready_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using devsim::LayoutEntry;
using valt::test::TempDir;

constexpr uint32_t kBlock = 0x10000;

// The full board's FIS directory entries, in directory order, as devsim's
// ready layout "full" lays the flash out.
const std::vector<LayoutEntry>& FullFis() {
  static const std::vector<LayoutEntry> entries = valt::test::ParsedReadyLayout("full").entries;
  return entries;
}

FISENTRY Entry(const LayoutEntry& part) {
  FISENTRY entry;
  std::memset(&entry, 0, sizeof entry);
  std::memcpy(entry.szName, part.name.data(), std::min(part.name.size(), sizeof entry.szName));
  entry.ulFlashBase = static_cast<uint32_t>(part.flash_base);
  entry.ulMemBase = static_cast<uint32_t>(part.flash_base);
  entry.ulSize = static_cast<uint32_t>(part.size);
  entry.ulDataLength = static_cast<uint32_t>(part.data_length);
  return entry;
}

std::vector<FISENTRY> FullDirectory() {
  std::vector<FISENTRY> entries;
  for (const LayoutEntry& part : FullFis()) entries.push_back(Entry(part));
  return entries;
}

// A run on the full board, its device map naming the devices of a served
// flash.
class Board {
 public:
  Board() : flash_("full") {
    state_.plan = BoardPlan(false);
    for (int i = 0; i < kFullRows; ++i) devices_.push_back(flash_.Dev(i));
    for (int i = 0; i < kFullRows; ++i) state_.plan.deviceMap[i].szDevice = devices_[i].c_str();
    std::snprintf(state_.szUpdateDir, sizeof state_.szUpdateDir, "%s", package_.path().c_str());
  }
  const TempDir& package() const { return package_; }
  std::string Journal() const { return flash_.JournalText(); }
  RunState& state() { return state_; }
  PatchPlan& plan() { return state_.plan; }

 private:
  devsim::test::ServedFlash flash_;
  std::vector<std::string> devices_;
  TempDir package_;
  RunState state_;
};

struct RowResult {
  uint32_t data_length;
  int balance;
  int need_update;
};

TEST(PatchPlanInit, RowsFromTheDirectoryAndThePackage) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, size_t>> images;
    std::vector<std::pair<int, RowResult>> rows;  // row index and what it must hold
    int result;
  };
  const Case cases[] = {
      {"no image: balances from the old data lengths",
       {},
       {{0, {0x3a448, 0, 0}},
        {1, {0xc5eda, 1, 0}},
        {3, {0x180000, 2, 0}},
        {5, {0x20000, 2, 0}},
        {7, {0x800, 0, 0}}},
       0},
      {"an image of exactly the partition's blocks",
       {{"zImage", 0xe0000}},
       {{1, {0xe0000, 0, 1}}},
       0},
      {"one byte more needs one block more", {{"zImage", 0xe0001}}, {{1, {0xe0001, -1, 1}}}, 0},
      {"an empty image", {{"rd.bin", 0}}, {{2, {0, 12, 1}}}, 0},
      // 57 blocks without images; AllLib.tgz grown by 7 blocks fills the 64.
      {"a total equal to the flash still fits",
       {{"AllLib.tgz", 0x1f0000}},
       {{3, {0x1f0000, -5, 1}}},
       0},
      {"one block more than the flash", {{"AllLib.tgz", 0x1f0001}}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    for (const auto& [name, length] : c.images)
      board.package().Write(name, std::string(length, 'x'));
    const std::vector<FISENTRY> entries = FullDirectory();
    ASSERT_EQ(UPDTInitPatchInfo(board.state(), entries.data(), static_cast<int>(entries.size())),
              c.result);
    EXPECT_EQ(board.plan().eraseBlockSize, kBlock);
    for (const auto& [row, expected] : c.rows) {
      SCOPED_TRACE(FullFis()[row].name);
      const PATCHINFO& plan = board.plan().rows[row];
      EXPECT_EQ(plan.ulStart, FullFis()[row].flash_base);
      EXPECT_EQ(plan.ulSize, FullFis()[row].size);
      EXPECT_EQ(plan.ulDataLen, expected.data_length);
      EXPECT_EQ(plan.iBalance, expected.balance);
      EXPECT_EQ(plan.iResize, 0);
      EXPECT_EQ(plan.fNeedUpdate, expected.need_update);
    }
  }
}

TEST(PatchPlanInit, RefusesDirectoriesItCannotPlace) {
  struct Case {
    const char* what;
    void (*change)(std::vector<FISENTRY>*);
  };
  const Case cases[] = {
      {"a partition the directory does not list",
       [](std::vector<FISENTRY>* e) { e->erase(e->begin() + 5); }},
      {"a name of 16 characters without a NUL is not its first 10",
       [](std::vector<FISENTRY>* e) { std::memcpy((*e)[3].szName, "AllLib.tgzXXXXXX", 16); }},
      {"a directory partition of size 0", [](std::vector<FISENTRY>* e) { (*e)[7].ulSize = 0; }},
      {"a directory not above the kernel",
       [](std::vector<FISENTRY>* e) { (*e)[1].ulFlashBase = (*e)[7].ulFlashBase; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    std::vector<FISENTRY> entries = FullDirectory();
    c.change(&entries);
    EXPECT_EQ(UPDTInitPatchInfo(board.state(), entries.data(), static_cast<int>(entries.size())),
              -1);
  }
  Board board;
  EXPECT_EQ(UPDTInitPatchInfo(board.state(), nullptr, 8), -1);
  const std::vector<FISENTRY> entries = FullDirectory();
  EXPECT_EQ(UPDTInitPatchInfo(board.state(), entries.data(), 0), -1);
}

TEST(PatchPlanLookups, NamesMatchWithoutRegardToCase) {
  Board board;
  std::vector<FISENTRY> entries = FullDirectory();
  std::strcpy(entries[1].szName, "ZIMAGE");
  EXPECT_EQ(GetIdxByName("zImage", entries.data(), 8), 1);
  EXPECT_EQ(GetIdxByName("fis directory", entries.data(), 8), 7);
  EXPECT_EQ(GetIdxByName("zImage", entries.data(), 0), -1);
  EXPECT_EQ(GetIdxByName("swap", entries.data(), 8), -1);
  EXPECT_EQ(GetIdxByName(nullptr, entries.data(), 8), -1);
  EXPECT_STREQ(SzUPDTGetDeviceByName(board.plan(), "ALLLIB.TGZ"),
               board.plan().deviceMap[3].szDevice);
  EXPECT_EQ(SzUPDTGetDeviceByName(board.plan(), "swap"), nullptr);
  for (const char* name : {"vendor", "VALTCFG", "RedBoot Config", "fis directory"}) {
    EXPECT_EQ(UPDTIsReservedPartition(name), 1) << name;
  }
  for (const char* name : {"RedBoot", "zImage", "rd.gz", "AllLib.tgz"}) {
    EXPECT_EQ(UPDTIsReservedPartition(name), 0) << name;
  }
}

// Locking and unlocking pass over the boot loader's configuration and
// directory; the first device that fails ends the walk.
TEST(PatchPlanLookups, LockAllStopsAtTheFirstDeviceThatFails) {
  const auto requests = [](const std::string& journal, const std::string& request) {
    std::string devices;
    for (int i = 0; i < kFullRows; ++i) {
      if (journal.find(request + " mtd" + std::to_string(i) + " ") != std::string::npos)
        devices += std::to_string(i);
    }
    return devices;
  };
  {
    Board board;
    EXPECT_EQ(UPDTLockAll(board.plan(), 1), 0);
    EXPECT_EQ(requests(board.Journal(), "MEMLOCK"), "012345");
    EXPECT_EQ(UPDTUnlockAllPartition(board.plan()), 0);
    EXPECT_EQ(requests(board.Journal(), "MEMUNLOCK"), "012345");
  }
  Board board;
  board.plan().deviceMap[3].szDevice = "/nonexistent/mtd3";
  EXPECT_EQ(UPDTUnlockAllPartition(board.plan()), -1);
  EXPECT_EQ(requests(board.Journal(), "MEMUNLOCK"), "012");
}

// One row of a plan as the rebalancing sees it: the partition's window and
// the blocks its data needs.
struct PlanRow {
  uint32_t start;
  uint32_t size;
  int blocks_needed;
};

struct RowAfter {
  uint32_t start;
  uint32_t size;
  int balance;
  int resize;
  int need_update;
  bool operator==(const RowAfter&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowAfter& r) {
  return out << std::hex << "{0x" << r.start << ", 0x" << r.size << std::dec << ", " << r.balance
             << ", " << r.resize << ", " << r.need_update << "}";
}

// The full board's table with the given windows and needs; every row starts
// unmarked, as rows without an image in the package do.
std::vector<PATCHINFO> Plan(const std::vector<PlanRow>& rows) {
  std::vector<PATCHINFO> plan(kUPDTPatchTableFull, kUPDTPatchTableFull + kFullRows);
  for (size_t i = 0; i < rows.size(); ++i) {
    plan[i].ulStart = rows[i].start;
    plan[i].ulSize = rows[i].size;
    plan[i].ulDataLen = static_cast<uint32_t>(rows[i].blocks_needed) * kBlock;
    plan[i].iBalance = static_cast<int>(rows[i].size / kBlock) - rows[i].blocks_needed;
  }
  plan.push_back(PATCHINFO{});
  return plan;
}

std::vector<RowAfter> After(const std::vector<PATCHINFO>& plan) {
  std::vector<RowAfter> rows;
  rows.reserve(kFullRows);
  for (int i = 0; i < kFullRows; ++i) {
    rows.push_back(
        {plan[i].ulStart, plan[i].ulSize, plan[i].iBalance, plan[i].iResize, plan[i].fNeedUpdate});
  }
  return rows;
}

// The full board's windows (RedBoot near the end of the flash, zImage at its
// start) with the blocks each partition's data needs.
std::vector<PlanRow> FullWith(int redboot, int zimage, int rd, int alllib, int vendor = 1,
                              int valtcfg = 2) {
  const int needs[] = {redboot, zimage, rd, alllib, vendor, valtcfg, 1, 1};
  std::vector<PlanRow> rows;
  rows.reserve(kFullRows);
  for (int i = 0; i < kFullRows; ++i)
    rows.push_back({static_cast<uint32_t>(FullFis()[i].flash_base),
                    static_cast<uint32_t>(FullFis()[i].size), needs[i]});
  return rows;
}

TEST(PatchPlanAdjust, MovesBlocksFromTheRichestPartitionAndPlacesTheRowsAfter) {
  struct Case {
    const char* what;
    std::vector<PlanRow> rows;
    std::vector<std::pair<int, RowAfter>> changed;  // every other row stays as it was
  };
  const Case cases[] = {
      {"equal balances: the earlier row gives",
       FullWith(4, 12, 13, 24),
       {{1, {0xffc00000, 0xd0000, 1, -1, 1}}, {2, {0xffcd0000, 0xd0000, 0, 1, 1}}}},
      {"a reserved row never gives, even the richest",
       FullWith(4, 14, 13, 25, 1, 0),
       {{2, {0xffce0000, 0xd0000, 0, 1, 1}}, {3, {0xffdb0000, 0x190000, 0, -1, 1}}}},
      {"three blocks, one at a time from the richest of the moment",
       FullWith(4, 12, 15, 23),
       {{1, {0xffc00000, 0xd0000, 1, -1, 1}},
        {2, {0xffcd0000, 0xf0000, 0, 3, 1}},
        {3, {0xffdc0000, 0x180000, 1, -2, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PATCHINFO> plan = Plan(c.rows);
    std::vector<RowAfter> expected = After(plan);
    for (const auto& [row, after] : c.changed) expected[row] = after;
    ASSERT_EQ(UPDTNeedResize(plan.data(), kFullRows), 1);
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), kFullRows, kBlock), 0);
    EXPECT_EQ(After(plan), expected);
    EXPECT_EQ(UPDTNeedResize(plan.data(), kFullRows), 0);
  }
}

// Refused layouts leave the plan as it was built, so nothing is marked,
// moved or resized by them.
TEST(PatchPlanAdjust, RefusesLayoutsThatOverlapLeaveTheFlashOrStillDoNotFit) {
  struct Case {
    const char* what;
    std::vector<PlanRow> rows;
  };
  const Case cases[] = {
      {"no partition has a block to spare", FullWith(4, 14, 13, 26)},
      // RedBoot, the first row but near the end of the flash, gives: zImage
      // would move below the flash.
      {"a window before the flash", FullWith(1, 14, 13, 26)},
      // RedBoot grows into the boot loader's configuration.
      {"a window over the boot loader's", FullWith(5, 14, 12, 24)},
      // A reserved partition borrows but is never resized.
      {"a reserved partition that still does not fit", FullWith(4, 14, 12, 25, 2)},
      // A directory whose last window ends beyond the 32-bit flash addresses.
      {"a window beyond 4 GiB",
       [] {
         std::vector<PlanRow> rows = FullWith(4, 14, 13, 25);
         rows[7].size = 0x20000;
         return rows;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PATCHINFO> plan = Plan(c.rows);
    const std::vector<RowAfter> before = After(plan);
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(plan.data(), kFullRows, kBlock), -1);
    for (int i = 0; i < kFullRows; ++i) {
      EXPECT_EQ(plan[i].ulStart, before[i].start) << i;
      EXPECT_EQ(plan[i].ulSize, before[i].size) << i;
      EXPECT_EQ(plan[i].fNeedUpdate, 0) << i;
    }
  }
}

}  // namespace
