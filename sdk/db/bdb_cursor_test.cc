// Cursor walks over real database files in every mode.
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>

#include "tests/support/bdb_test_util.h"
#include "tests/support/temp_dir.h"

namespace valt::test {
namespace {

using Records = std::vector<std::string>;

// A database of three ordinary records and two that describe it.
class BdbCursor : public ::testing::Test {
 protected:
  // '#' sorts below the capital letters, so a forward walk meets "#A" and "#B" before ALICE.
  void SetUp() override {
    db_ = OpenBdb(dir_.Path("x.db"));
    ASSERT_TRUE(db_);
    for (const char* key : {"BOB", "ALICE", "CAROL"}) ASSERT_EQ(Put(db_.get(), key, key), 0);
    ASSERT_EQ(Put(db_.get(), "#A", "1"), 0);
    ASSERT_EQ(Put(db_.get(), "#B", "2"), 0);
  }
  TempDir dir_;
  UniqueBdb db_;
};

// A handle never given a mode starts at the first record and walks forwards in key order.
TEST_F(BdbCursor, AFreshHandleWalksFromTheFirstRecord) {
  int end = 0;
  EXPECT_EQ(Walk(db_.get(), 0, &end),
            (Records{"#A=1", "#B=2", "ALICE=ALICE", "BOB=BOB", "CAROL=CAROL"}));
  EXPECT_EQ(end, ERR_DB_END);
}

TEST_F(BdbCursor, EveryModeWalksToTheEnd) {
  struct Case {
    int mode;
    int skip;
    Records records;
    int mode_after_first_read;
  };
  const Case cases[] = {
      {VALT_BDB_CURSOR_FIRST, 0, {"#A=1", "#B=2", "ALICE=ALICE", "BOB=BOB", "CAROL=CAROL"}, 2},
      {VALT_BDB_CURSOR_FIRST, 1, {"ALICE=ALICE", "BOB=BOB", "CAROL=CAROL"}, 4},
      {VALT_BDB_CURSOR_LAST, 0, {"CAROL=CAROL", "BOB=BOB", "ALICE=ALICE", "#B=2", "#A=1"}, 3},
      {VALT_BDB_CURSOR_LAST, 1, {"CAROL=CAROL", "BOB=BOB", "ALICE=ALICE"}, 3},
      {VALT_BDB_CURSOR_NEXT, 1, {"ALICE=ALICE", "BOB=BOB", "CAROL=CAROL"}, 4},
      {VALT_BDB_CURSOR_PREV, 1, {"CAROL=CAROL", "BOB=BOB", "ALICE=ALICE"}, 5},
  };
  db_.reset();  // written back; each case walks a handle of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " skip " << c.skip);
    // Read-only handles, one per case, so no case starts from the mode or position another left.
    UniqueBdb db = OpenBdb(dir_.Path("x.db"), O_RDONLY);
    ASSERT_EQ(VALTBDbCursorSetType(db.get(), c.mode), 0);
    Blocks first;
    ASSERT_EQ(first.Read(db.get(), c.skip), 0);
    EXPECT_EQ(first.Record(), c.records.front());
    EXPECT_EQ(db->iCursorType, c.mode_after_first_read);
    // A second handle, so the walk starts from the mode as set, not from where the first read left
    // it.
    UniqueBdb walker = OpenBdb(dir_.Path("x.db"), O_RDONLY);
    VALTBDbCursorSetType(walker.get(), c.mode);
    int end = 0;
    EXPECT_EQ(Walk(walker.get(), c.skip, &end), c.records);
    EXPECT_EQ(end, ERR_DB_END);
  }
}

TEST_F(BdbCursor, SkippingFromTheLastGoesBackwards) {
  UniqueBdb db = OpenBdb(dir_.Path("low.db"));
  // '!' sorts below '#', so "#Z" is the last record and the only ordinary keys lie before it: a
  // skip from LAST must step backwards.
  for (const char* key : {"!A", "!B", "#Z"}) ASSERT_EQ(Put(db.get(), key, "v"), 0);
  VALTBDbCursorSetType(db.get(), VALT_BDB_CURSOR_LAST);
  Blocks blocks;
  ASSERT_EQ(blocks.Read(db.get(), 1), 0);
  EXPECT_EQ(blocks.Key(), "!B");
  EXPECT_EQ(db->iCursorType, VALT_BDB_CURSOR_PREV);
}

TEST_F(BdbCursor, SetFindsTheKeyOrTheNextGreater) {
  struct Case {
    const char* search;
    int skip;
    const char* found;
  };
  // "BOBBY" sorts between BOB and CAROL, so it finds CAROL; "#" finds "#A", or with skip 1 passes
  // both '#' records to reach ALICE.
  const Case cases[] = {
      {"BOB", 0, "BOB"},     {"B", 0, "BOB"},  // the smallest greater key
      {"BOBBY", 0, "CAROL"}, {"#", 0, "#A"},
      {"#", 1, "ALICE"},  // a '#' record found by the search is passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.search << " / skip " << c.skip);
    Blocks blocks;
    // The search key goes in through blocks.key, the same pointer the found key is copied out to.
    blocks.key = strdup(c.search);
    blocks.key_len = static_cast<int>(strlen(c.search));
    ASSERT_EQ(VALTBDbCursorSetType(db_.get(), VALT_BDB_CURSOR_SET), 0);
    ASSERT_EQ(blocks.Read(db_.get(), c.skip), 0);
    EXPECT_EQ(blocks.Key(), c.found);
  }
}

TEST_F(BdbCursor, SetPastTheLastKeyEnds) {
  Blocks blocks;
  blocks.key = strdup("ZZZ");
  blocks.key_len = 3;
  VALTBDbCursorSetType(db_.get(), VALT_BDB_CURSOR_SET);
  EXPECT_EQ(blocks.Read(db_.get(), 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
}

TEST_F(BdbCursor, TheEndKeepsTheLastRecordInTheBlocks) {
  Blocks blocks;
  VALTBDbCursorSetType(db_.get(), VALT_BDB_CURSOR_LAST);
  ASSERT_EQ(blocks.Read(db_.get(), 0), 0);
  VALTBDbCursorSetType(db_.get(), VALT_BDB_CURSOR_NEXT);
  // Cleared so the check sees the code this read sets, not one left from an earlier call.
  VLIBErrorSet(0);
  EXPECT_EQ(blocks.Read(db_.get(), 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  // The read ended before any copy, so the blocks still hold CAROL from the first read.
  EXPECT_EQ(blocks.Record(), "CAROL=CAROL");
}

TEST_F(BdbCursor, AnEmptyDatabaseEndsAtOnceInEveryMode) {
  UniqueBdb empty = OpenBdb(dir_.Path("empty.db"));
  // Starting at FIRST leaves out SET, which would need a search key.
  for (int mode = VALT_BDB_CURSOR_FIRST; mode <= VALT_BDB_CURSOR_PREV; ++mode) {
    SCOPED_TRACE(mode);
    VALTBDbCursorSetType(empty.get(), mode);
    Blocks blocks;
    VLIBErrorSet(0);
    EXPECT_EQ(blocks.Read(empty.get(), 1), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
    // Nothing was found, so nothing was copied out and the key stays null.
    EXPECT_EQ(blocks.key, nullptr);
  }
}

TEST_F(BdbCursor, RefusesBadModesAndArguments) {
  // Each value lies outside the range VALTBDbCursorSetType accepts.
  for (int mode : {0, 6, -1}) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTBDbCursorSetType(db_.get(), mode), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTBDbCursorSetType(nullptr, VALT_BDB_CURSOR_FIRST), -1);
  // The refused calls left the fresh handle's mode as it was.
  EXPECT_EQ(db_->iCursorType, VALT_BDB_CURSOR_NEXT);
  Blocks blocks;
  EXPECT_EQ(
      VALTBDbCursorGet(nullptr, 0, &blocks.key, &blocks.key_len, &blocks.value, &blocks.value_len),
      -1);
  EXPECT_EQ(
      VALTBDbCursorGet(db_.get(), 0, nullptr, &blocks.key_len, &blocks.value, &blocks.value_len),
      -1);
  // Set without a search key.
  VALTBDbCursorSetType(db_.get(), VALT_BDB_CURSOR_SET);
  VLIBErrorSet(0);
  // A search with blocks.key still null is refused by DbtSet before the database is read.
  EXPECT_EQ(blocks.Read(db_.get(), 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace valt::test
