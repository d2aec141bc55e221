// The M-Systems road's plan from the driver's table and a package, the
// partition table the backup's marker keeps, and the dd command lines.
#include "msys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "partition_tables.h"
#include "run_state.h"
#include "tests/support/ready_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::TempDir;

// The driver's table of devsim's ready M-Systems flash, as
// UPDTMSysGetPartitionInfo turns it into records for the full board's plan.
std::vector<FISENTRY> ReadyRecords() {
  // The driver's table as pairs, two per partition: size, then data length. Only the first
  // kMSysPartitions layout entries are read, and pairs with no layout entry stay zero.
  uint32_t pairs[2 * kMSysPartitions] = {};
  const devsim::Layout layout = valt::test::ParsedReadyLayout("msys");
  for (size_t i = 0; i < layout.entries.size() && i < kMSysPartitions; ++i) {
    pairs[2 * i] = static_cast<uint32_t>(layout.entries[i].size);
    pairs[2 * i + 1] = static_cast<uint32_t>(layout.entries[i].data_length);
  }
  std::vector<FISENTRY> records(kMSysPartitions);
  // MSysFillRecords names each record after the full plan's row at the same position and sets the
  // flash base to the sum of the sizes before it, so the base is derived, not taken from the
  // layout.
  MSysFillRecords(BoardPlan(false), pairs, records.data());
  return records;
}

// A run on the full board with its package in a directory of its own.
class Board {
 public:
  // Each Board gets a fresh directory and the eight-row full plan, so no case sees another case's
  // images.
  Board() {
    state_.plan = BoardPlan(false);
    // The plan reads images from szUpdateDir, so whatever package().Write puts there is what
    // UPDTMSysInitPatchInfo measures.
    std::snprintf(state_.szUpdateDir, sizeof state_.szUpdateDir, "%s", package_.path().c_str());
  }
  const TempDir& package() const { return package_; }
  RunState& state() { return state_; }

 private:
  TempDir package_;
  RunState state_;
};

TEST(MSysRecords, CarryTheRowsNamesAndTheDriversTable) {
  const std::vector<FISENTRY> records = ReadyRecords();
  const devsim::Layout layout = valt::test::ParsedReadyLayout("msys");
  for (int i = 0; i < kMSysPartitions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(records[i].szName, kUPDTPatchTableFull[i].szPartName);
    // The flash base matching the layout shows that the running sum of sizes agrees with the
    // driver's own bases.
    EXPECT_EQ(records[i].ulFlashBase, layout.entries[i].flash_base);
    EXPECT_EQ(records[i].ulSize, layout.entries[i].size);
    EXPECT_EQ(records[i].ulDataLength, layout.entries[i].data_length);
  }
}

TEST(MSysPlan, RowsFromTheRecordsByPositionInUnitsOfTheWholeFlash) {
  struct RowResult {
    int row;
    uint32_t data_length;
    int balance;
    int need_update;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, size_t>> images;
    std::vector<RowResult> rows;
    int result;
  };
  // Without images the rows need 126 units besides AllLib.tgz's 512.
  const Case cases[] = {
      {"no image: balances from the driver's data lengths",
       {},
       {{0, 0x3a448, 1, 0}, {1, 0xc5eda, 46, 0}, {3, 0x800000, 88, 0}, {7, 0x800, 3, 0}},
       0},
      {"an image of exactly the partition's units",
       {{"zImage", 96 * 16384}},
       {{1, 96 * 16384, 0, 1}},
       0},
      {"one byte more needs one unit more",
       {{"zImage", 96 * 16384 + 1}},
       {{1, 96 * 16384 + 1, -1, 1}},
       0},
      {"a plan of 967 units fits", {{"AllLib.tgz", 841 * 16384}}, {{3, 841 * 16384, -241, 1}}, 0},
      {"968 units do not", {{"AllLib.tgz", 841 * 16384 + 1}}, {}, -1},
  };
  // Worked units: zImage's partition is 1572864 bytes, 96 units of 16384. Exactly 96 units gives
  // balance 0, and one byte more rounds up to 97, giving balance -1. AllLib.tgz at 841 units gives
  // -241 against its 600. Plus the other rows' 126 units, that makes 967, which the cases show
  // fits, while 968 is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    for (const auto& [name, length] : c.images)
      board.package().Write(name, std::string(length, 'x'));
    const std::vector<FISENTRY> records = ReadyRecords();
    // A wrong result stops the case here. A refused plan lists no rows, so nothing after the
    // refusal is checked.
    ASSERT_EQ(UPDTMSysInitPatchInfo(board.state(), records.data(), kMSysPartitions), c.result);
    EXPECT_EQ(board.state().plan.eraseBlockSize, kMSysUnitSize);
    for (const RowResult& expected : c.rows) {
      SCOPED_TRACE(expected.row);
      const PATCHINFO& row = board.state().plan.rows[expected.row];
      EXPECT_EQ(row.ulStart, records[expected.row].ulFlashBase);
      EXPECT_EQ(row.ulSize, records[expected.row].ulSize);
      EXPECT_EQ(row.ulDataLen, expected.data_length);
      EXPECT_EQ(row.iBalance, expected.balance);
      // iResize is expected to be 0 on every checked row, even where the balance is negative.
      EXPECT_EQ(row.iResize, 0);
      EXPECT_EQ(row.fNeedUpdate, expected.need_update);
    }
  }
}

TEST(MSysPlan, RefusesTooFewRecords) {
  Board board;
  const std::vector<FISENTRY> records = ReadyRecords();
  // A null record pointer is refused even with a full count.
  EXPECT_EQ(UPDTMSysInitPatchInfo(board.state(), nullptr, kMSysPartitions), -1);
  // Zero records are refused before any row is planned.
  EXPECT_EQ(UPDTMSysInitPatchInfo(board.state(), records.data(), 0), -1);
  // A record for every row: seven leave the last row without one.
  EXPECT_EQ(UPDTMSysInitPatchInfo(board.state(), records.data(), 7), -1);
}

TEST(MSysTableNote, KeepsTheTableAndReadsBackOnlyWhatItWrote) {
  const PatchPlan plan = BoardPlan(false);
  const std::vector<FISENTRY> records = ReadyRecords();
  const std::string note = MSysTableNote(records.data());
  // The first two lines show the format "mtdN=size datalength" in decimal. For example, 238664 is
  // 0x3a448 and 810714 is 0xc5eda, the data lengths the plan cases expect when there are no
  // images.
  EXPECT_TRUE(note.starts_with("mtd0=262144 238664\nmtd1=1572864 810714\n")) << note;
  std::vector<FISENTRY> read(kMSysPartitions);
  ASSERT_TRUE(MSysReadTableNote(plan, note, read.data()));
  // The whole records compare equal, names and flash bases included, because reading the note goes
  // through the same MSysFillRecords.
  EXPECT_EQ(std::memcmp(read.data(), records.data(), sizeof(FISENTRY) * kMSysPartitions), 0);

  const std::string last = "mtd7=65536 2048\n";
  ASSERT_TRUE(note.ends_with(last));
  // The note without its last line, the base of most refused variants below.
  const std::string head = note.substr(0, note.size() - last.size());
  const std::string refused[] = {
      "",
      head,                              // a partition missing
      note + "mtd8=0 0\n",               // one too many
      head + "mtd7=65536 2048",          // no line end
      head + "mtd7=65536  2048\n",       // two blanks
      head + "mtd7=65536 -1\n",          // not a number
      head + "mtd7=65536 4294967296\n",  // beyond 32 bits
      head + "mtd6=65536 2048\n",        // out of order
      "model=x\n" + note,                // a marker's device lines
  };
  // Every variant must be refused as a whole; none may yield partial records.
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(MSysReadTableNote(plan, text, read.data()));
  }
}

TEST(MSysCommands, EveryPathIsOneWordInsideTheCommandsQuotes) {
  RunState state;
  state.plan = BoardPlan(false);
  std::snprintf(state.szUpdateDir, sizeof state.szUpdateDir, "%s", "/volume1/a \"b\" $c `d` \\e");
  // Without a count, dd copies the whole source in 16384-byte blocks.
  EXPECT_EQ(MSysWriteCommand("/volume1/upd@te/zImage", 1),
            "/bin/dd if=\"/volume1/upd@te/zImage\" of=\"/dev/mtd1\" bs=16384");
  EXPECT_EQ(MSysWriteCommand("x", 2, 44), "/bin/dd if=\"x\" of=\"/dev/mtd2\" bs=16384 count=44");
  // A count of zero is still written out; only a negative count leaves it off.
  EXPECT_EQ(MSysWriteCommand("x", 2, 0), "/bin/dd if=\"x\" of=\"/dev/mtd2\" bs=16384 count=0");
  // The restore count is in bytes, here 0xc5eda = 810714, because iflag=count_bytes makes dd read
  // it as bytes, not blocks.
  EXPECT_EQ(MSysRestoreCommand("x", 1, 0xc5eda),
            "/bin/dd if=\"x\" of=\"/dev/mtd1\" bs=16384 count=810714 iflag=count_bytes");
  const std::vector<FISENTRY> records = ReadyRecords();
  // Quote, dollar, backtick and backslash in the directory are each preceded by a backslash. The
  // blank in "RedBoot Config" needs none, since the path sits inside double quotes.
  EXPECT_EQ(MSysBackupSource(state, records[6]),
            "/volume1/a \\\"b\\\" \\$c \\`d\\` \\\\e/b@ckup/mtd_RedBoot Config");
}

TEST(MSysUnits, RoundUp) {
  EXPECT_EQ(MSysUnitsFor(0), 0u);
  EXPECT_EQ(MSysUnitsFor(1), 1u);
  EXPECT_EQ(MSysUnitsFor(16384), 1u);
  EXPECT_EQ(MSysUnitsFor(16385), 2u);
  // 0xFFFFFFFF rounds up to 262144 units, which is 2^32 / 16384. This holds only because the sum
  // is taken in 64 bits.
  EXPECT_EQ(MSysUnitsFor(0xFFFFFFFF), 262144u);
}

}  // namespace
