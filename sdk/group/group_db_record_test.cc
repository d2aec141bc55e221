// The group database's reading side and its removal, on a database that the
// test fills record by record: look-up, the walk, the free gid and delete.
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "group/group_internal.h"
#include "group/group_record_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::group::UniqueGroup;
using valt::test::GidIndex;
using valt::test::GroupDbFiles;
using valt::test::StoredText;
using valt::test::StoreGroup;
using valt::test::TempDir;
using Index = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own temporary directory and a group database under the prefix "db" in it.
// dir_ is declared before files_, so it is built first and its path is ready when files_ takes it.
class GroupDbTest : public testing::Test {
 protected:
  // A failed open stops the test before any case runs.
  void SetUp() override { ASSERT_TRUE(files_.open()); }
  VALTGROUPDB* db() { return files_.get(); }

  TempDir dir_;
  GroupDbFiles files_{dir_.Path("db")};
};

// cb_key is the key's length without its NUL, and cb_name is the size of the name buffer. BROKEN
// is stored with no field separator, so reading it fails with ERR_BAD_FORMAT.
TEST_F(GroupDbTest, CheckExistsFindsTheKeyAndCopiesTheStoredName) {
  StoreGroup(db(), "Admins:x:101:ann");
  valt::test::PutGroupText(db()->pGRPName, "BROKEN", "no separator");
  struct Case {
    const char* key;
    int cb_key;
    int cb_name;  // -1: no buffer
    int result;
    int error;
    const char* name;
  };
  const Case cases[] = {
      {"ADMINS", 6, 64, 1, 0, "Admins"},
      {"ADMINS", 6, -1, 1, 0, ""},
      // The length is taken as given: a shorter one names a shorter key.
      {"ADMINSX", 6, 64, 1, 0, "Admins"},
      {"ADMIN", 5, 64, 0, ERR_GROUP_NOT_FOUND, "unchanged"},
      // Keys are upper-cased by the caller.
      {"admins", 6, 64, 0, ERR_GROUP_NOT_FOUND, "unchanged"},
      // The name and its NUL fit exactly, or not at all.
      {"ADMINS", 6, 7, 1, 0, "Admins"},
      {"ADMINS", 6, 6, 0, 0, ""},
      {"BROKEN", 6, 64, 0, ERR_BAD_FORMAT, ""},
      // A length never reaches past the text.
      {"ADMINS", 7, 64, 0, ERR_BAD_PARAMETER, "unchanged"},
      {"ADMINS", 100, 64, 0, ERR_BAD_PARAMETER, "unchanged"},
      {"ADMINS", -1, 64, 0, ERR_BAD_PARAMETER, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + std::to_string(c.cb_key) + "/" +
                 std::to_string(c.cb_name));
    // The buffer starts as "unchanged", so a case can tell whether the call wrote to it at all.
    char name[64] = "unchanged";
    // The error is cleared before each call, so an expected 0 shows that the call set no error.
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupDBCheckExists(db(), c.key, c.cb_key, c.cb_name < 0 ? nullptr : name,
                                     c.cb_name < 0 ? 0 : c.cb_name),
              c.result);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    if (c.cb_name >= 0) {
      EXPECT_STREQ(name, c.name);
    }
  }
  // Each refused call passes a null database, key or buffer, and expects 0 with ERR_BAD_PARAMETER.
  // Eight bytes are enough for "Admins" and its NUL.
  char name[8] = "";
  const struct {
    VALTGROUPDB* db;
    const char* key;
    char* name;
    int cb_name;
  } refused[] = {
      {nullptr, "ADMINS", name, 8}, {db(), nullptr, name, 8}, {db(), "ADMINS", nullptr, 8}};
  for (const auto& r : refused) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupDBCheckExists(r.db, r.key, 6, r.name, r.cb_name), 0);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
}

// The names a walk with the cursor returns, until its end.
std::vector<std::string> Walk(VALTGROUPDB* db, int type_mask, int f_all) {
  std::vector<std::string> names;
  VALTGROUP* raw = nullptr;
  while (VALTGroupDBGetByCursor(db, &raw, type_mask, f_all) == 0) names.emplace_back(raw->szName);
  // When the loop ends, raw still holds whatever the last call left there, and UniqueGroup takes
  // it so it is freed.
  const UniqueGroup group(raw);
  // A walk must end on ERR_DB_END and not on any other failure.
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  return names;
}

TEST_F(GroupDbTest, TheWalkLeavesOutSystemGroupsButUsersUnlessAllAreAskedFor) {
  for (const char* text : {"root:x:0:", "users:x:100:ann", "admins:x:101:", "top:x:65535:",
                           "staff:x:65536:ann", "big:x:70000:", "odd:x:-5:", "DOM\\dg:x:-1:"}) {
    StoreGroup(db(), text);
  }
  // The database's own records are never groups.
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db()->pGRPName, 1600000000), 0);
  ASSERT_EQ(VALTBDbDeprecatedSet(db()->pGRPName, 0), 0);
  struct Case {
    int type_mask;
    int f_all;
    std::vector<std::string> names;  // in key order
  };
  // Without f_all, root (0), admins (101) and top (65535) are left out, but users (100), negative
  // gids and gids above 65535 are kept. Bit 1 of the mask selects only DOM\dg here, and bit 0
  // selects the rest. Order follows the upper-cased keys: BIG, DOM\DG, ODD, STAFF, USERS.
  const Case cases[] = {
      {3, 0, {"big", "DOM\\dg", "odd", "staff", "users"}},
      {3, 1, {"admins", "big", "DOM\\dg", "odd", "root", "staff", "top", "users"}},
      {1, 0, {"big", "odd", "staff", "users"}},
      {1, 1, {"admins", "big", "odd", "root", "staff", "top", "users"}},
      {2, 0, {"DOM\\dg"}},
      {2, 1, {"DOM\\dg"}},
      {0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type_mask) + "/" + std::to_string(c.f_all));
    // A walk set to start at the first group goes on from there.
    ASSERT_EQ(VALTBDbCursorSetType(db()->pGRPName, VALT_BDB_CURSOR_FIRST), 0);
    EXPECT_EQ(Walk(db(), c.type_mask, c.f_all), c.names);
  }
}

TEST_F(GroupDbTest, AWalkGoesOnFromWhereItIsSetAndShowsOnlyLowerCaseUsers) {
  for (const char* text : {"Users:x:100:", "a:x:70000:", "b:x:70001:"}) StoreGroup(db(), text);
  // "Users" has gid 100 but is not spelled in lower case, so it is left out like any other system
  // group.
  EXPECT_EQ(Walk(db(), 3, 0), (std::vector<std::string>{"a", "b"}));
  // A walk set to start at the last group goes backwards from there.
  ASSERT_EQ(VALTBDbCursorSetType(db()->pGRPName, VALT_BDB_CURSOR_LAST), 0);
  EXPECT_EQ(Walk(db(), 3, 0), (std::vector<std::string>{"b", "a"}));
  // At its end the walk stays there.
  VALTGROUP* raw = nullptr;
  // A further call after the backward walk still fails with ERR_DB_END, even with f_all set.
  EXPECT_EQ(VALTGroupDBGetByCursor(db(), &raw, 3, 1), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_DB_END);
  VALTGroupFree(raw);
}

TEST_F(GroupDbTest, TheWalkStopsAtARecordItCannotRead) {
  StoreGroup(db(), "a:x:70000:");
  // The stored text "b:x:70001" lacks its last field. The first call returns a, and the second
  // call stops on this record.
  valt::test::PutGroupText(db()->pGRPName, "B", "b:x:70001");
  StoreGroup(db(), "c:x:70002:");
  VALTGROUP* raw = nullptr;
  ASSERT_EQ(VALTGroupDBGetByCursor(db(), &raw, 3, 0), 0);
  EXPECT_EQ(VALTGroupDBGetByCursor(db(), &raw, 3, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  VALTGroupFree(raw);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBGetByCursor(nullptr, &raw, 3, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBGetByCursor(db(), nullptr, 3, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST_F(GroupDbTest, TheWalkReportsAFailedCursorAsNoGroup) {
  // A cursor that cannot read: its mode asks for a search without a key.
  StoreGroup(db(), "a:x:70000:");
  // This cursor mode needs a key that the walk never gives, so the cursor's own failure shows up
  // as ERR_GROUP_NOT_FOUND.
  ASSERT_EQ(VALTBDbCursorSetType(db()->pGRPName, VALT_BDB_CURSOR_SET), 0);
  VALTGROUP* raw = nullptr;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBGetByCursor(db(), &raw, 3, 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_FOUND);
  VALTGroupFree(raw);
}

TEST(GroupGetFreeGid, TakesTheGidAfterTheHighestOrTheLowestFreeOne) {
  struct Case {
    std::vector<int> gids;
    int result;
    int error;  // of a failure
  };
  // The usual result is the highest gid plus one, and with gids 0, 100 and 65535 that gives 65536.
  // A repeated gid counts once. When the highest gid is 196607 or 999999, the result is instead
  // the lowest free gid from 65536 up: with 65536 and 65537 taken it is 65538, and with only 66000
  // taken it is 65536.
  const Case cases[] = {
      {{}, -1, ERR_DB_END},
      {{0, 100, 65535}, 65536, 0},
      {{100, 70000}, 70001, 0},
      {{65536, 65536, 65537}, 65538, 0},
      {{65536, 65537, 70000, 196607}, 65538, 0},
      {{66000, 196607}, 65536, 0},
      {{999999}, 65536, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.gids));
    TempDir dir;
    GroupDbFiles files(dir.Path("db"));
    ASSERT_TRUE(files.open());
    // This puts a record of the database's own into the gid file, so the empty case shows that it
    // is not counted as a gid.
    ASSERT_EQ(VALTBDbConfSyncTimeSet(files.get()->pGRPGID, 1600000000), 0);
    for (size_t i = 0; i < c.gids.size(); ++i) {
      // Groups are named g0, g1 and so on, so two groups with the same gid still get separate name
      // records.
      StoreGroup(files.get(), std::string("g").append(std::to_string(i)).append(":x:") +
                                  std::to_string(c.gids[i]) + ":");
    }
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupGetFreeGid(files.get()), c.result);
    if (c.result == -1) {
      EXPECT_EQ(VLIBErrorGet(), c.error);
    }
  }
  VLIBErrorSet(0);
  // A null database fails without setting any error.
  EXPECT_EQ(VALTGroupGetFreeGid(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

TEST(GroupGetFreeGid, FailsWhenEveryGidOfTheRangeIsTaken) {
  TempDir dir;
  GroupDbFiles files(dir.Path("db"));
  ASSERT_TRUE(files.open());
  for (int gid = VALT_GROUP_FIRST_GID; gid <= VALT_GROUP_LAST_GID; ++gid) {
    const std::array<char, 7> key = valt::IdKey(gid);
    // Gid records are written straight into the gid file, keyed by IdKey's 7 bytes, which are six
    // digits and a NUL as in "070000". The value is the single letter G and its NUL.
    ASSERT_EQ(VALTBDbSet(files.get()->pGRPGID, key.data(), 7, "G", 2), 0);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupGetFreeGid(files.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_NO_FREE_GID);
}

TEST_F(GroupDbTest, DeleteRemovesTheGroupWithOnlyItsOwnGidRecord) {
  // The updater's ftp copy shares the ftp group's gid.
  StoreGroup(db(), "ftp:x:70000:ann", "ftp:the ftp users");
  StoreGroup(db(), "ftpcopy:x:70000:ann", "ftpcopy:a copy");
  StoreGroup(db(), "staff:x:70001:");
  ASSERT_EQ(VALTGroupDBDelete(db(), "FTPCOPY", 7), 0);
  // FTP and FTPCOPY share gid 070000, and only FTPCOPY's record under it is removed.
  EXPECT_EQ(GidIndex(db()), (Index{{"070000", "FTP"}, {"070001", "STAFF"}}));
  EXPECT_EQ(StoredText(db()->pGRPName, "FTPCOPY"), "");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "FTPCOPY"), "");
  EXPECT_EQ(StoredText(db()->pGRPName, "FTP"), "ftp:x:70000:ann");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "FTP"), "ftp:the ftp users");
  // A group without a description or a gid record goes all the same.
  valt::test::PutGroupText(db()->pGRPName, "LOOSE", "loose:x:70002:");
  ASSERT_EQ(VALTGroupDBDelete(db(), "STAFF", 5), 0);
  ASSERT_EQ(VALTGroupDBDelete(db(), "LOOSE", 5), 0);
  EXPECT_EQ(GidIndex(db()), (Index{{"070000", "FTP"}}));
  EXPECT_EQ(StoredText(db()->pGRPName, "LOOSE"), "");
}

TEST_F(GroupDbTest, DeleteKeepsSystemAndDomainGroupsAndRefusesWhatItCannotRead) {
  for (const char* text :
       {"root:x:0:", "top:x:65535:", "first:x:65536:", "odd:x:-5:", "DOM\\dg:x:-1:"}) {
    StoreGroup(db(), text);
  }
  valt::test::PutGroupText(db()->pGRPName, "BAD", "bad:x:1");
  struct Case {
    const char* key;
    int cb_key;
    int result;
    int error;  // -1: the error state is left as it was
  };
  // With cb_key 6, "FIRST" is refused because the length reaches past its five letters. Deleting
  // DOM\DG fails but sets no error.
  const Case cases[] = {
      {"ROOT", 4, -1, ERR_GROUP_NOT_DELETABLE},
      {"TOP", 3, -1, ERR_GROUP_NOT_DELETABLE},
      {"DOM\\DG", 6, -1, -1},
      {"GHOST", 5, -1, ERR_GROUP_NOT_FOUND},
      {"BAD", 3, -1, ERR_BAD_FORMAT},
      {"FIRST", 6, -1, ERR_BAD_PARAMETER},
      {"FIRST", -1, -1, ERR_BAD_PARAMETER},
      // A negative gid counts as above the system groups.
      {"ODD", 3, 0, 0},
      {"FIRST", 5, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " / " << c.cb_key);
    // The preset value lets a case check whether a failing call left the error state as it was.
    VLIBErrorSet(0x7700);
    EXPECT_EQ(VALTGroupDBDelete(db(), c.key, c.cb_key), c.result);
    if (c.result != 0) {
      EXPECT_EQ(VLIBErrorGet(), c.error == -1 ? 0x7700 : c.error);
    }
  }
  // ODD and FIRST were deleted, so only the system groups keep gid records.
  EXPECT_EQ(GidIndex(db()), (Index{{"000000", "ROOT"}, {"065535", "TOP"}}));
  // The domain group's name record survives its refused deletion.
  EXPECT_EQ(StoredText(db()->pGRPName, "DOM\\DG"), "DOM\\dg:x:-1:");
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBDelete(nullptr, "ROOT", 4), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  // A null key is refused in the same way as a null database.
  EXPECT_EQ(VALTGroupDBDelete(db(), nullptr, 4), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
