// The group database's storing side inside the device: a group's record text
// is made with its members resolved through the live user cache, and a group
// is added, changed or renamed record by record, never losing another group.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/fd.h"
#include "group/group_internal.h"
#include "group/group_record_test_util.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using valt::group::UniqueGroup;
using valt::test::GidIndex;
using valt::test::GroupDbFiles;
using valt::test::StoredText;
using valt::test::StoreGroup;
using valt::test::TempDir;
using Index = std::vector<std::pair<std::string, std::string>>;

const std::string kNoHash(32, 'X');

// The device's users, whose cache the member resolution reads: "sam" is
// stored as "\xc5\xbf" "am" (a long s, two bytes), whose key is SAM.
class GroupStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteAccountScene(
        {.passwd = "root:x:0:0:root:/root:/bin/sh\nAnn:x:1024:100:::\nbob:x:1026:100:::\n"
                   "\xc5\xbf"
                   "am:x:1027:100:::\n",
         .shadow = "root:x:1:0:99999:7:::\nAnn:x:1:0:99999:7:::\nbob:x:1:0:99999:7:::\n"
                   "\xc5\xbf"
                   "am:x:1:0:99999:7:::\n",
         .mail = "",
         .smb = valt::test::SmbPasswdLine("Ann", 1024, kNoHash, kNoHash)});
    ASSERT_TRUE(files_.open());
    // The cache is current: a half-stored change would make it stale.
    for (VALTBDB* file : {db()->pGRPName, db()->pGRPGID, db()->pGRPDesc}) {
      ASSERT_EQ(VALTBDbConfSyncTimeSet(file, kSynced), 0);
    }
  }

  VALTGROUPDB* db() { return files_.get(); }

  static constexpr time_t kSynced = 1600000000;
  TempDir dir_;
  GroupDbFiles files_{dir_.Path("db")};
};

struct PackResult {
  int result;
  std::string text;
};

PackResult Pack(const char* name, int gid, std::vector<const char*> members) {
  members.push_back(nullptr);
  struct group unix_group = {};
  unix_group.gr_name = const_cast<char*>(name);
  unix_group.gr_passwd = const_cast<char*>("secret");
  unix_group.gr_gid = static_cast<gid_t>(gid);
  unix_group.gr_mem = const_cast<char**>(members.data());
  char* text = nullptr;
  int cb_text = 0;
  const int result = VALTGroupDBPackFromUnix(&unix_group, &text, &cb_text);
  const std::unique_ptr<char, valt::FreeDeleter> owned(text);
  // The caller's structure carries the shadowed password afterwards.
  EXPECT_STREQ(unix_group.gr_passwd, "x");
  if (result < 0) return {result, ""};
  EXPECT_LE(result, cb_text);
  return {result, std::string(text)};
}

TEST_F(GroupStoreTest, PackWritesTheKnownMembersAndNobodyAroundThemFromGid65536) {
  struct Case {
    const char* name;
    int gid;
    std::vector<const char*> members;
    const char* text;
  };
  const Case cases[] = {
      {"grp", 100, {}, "grp:x:100:"},
      {"grp", 70000, {}, "grp:x:70000:nobody,nobody"},
      {"grp", 70000, {"Ann", "bob"}, "grp:x:70000:nobody,Ann,bob,nobody"},
      {"grp", -1, {}, "grp:x:-1:nobody,nobody"},
      {"grp", 65535, {"ann"}, "grp:x:65535:Ann"},
      {"grp", 65536, {"ann"}, "grp:x:65536:nobody,Ann,nobody"},
      // Stored spellings, each user once, no unknown names and no "nobody".
      {"grp", 100, {"ANN", "ghost", "nobody", "NOBODY", "bob", "ann", ""}, "grp:x:100:Ann,bob"},
      {"grp", 70000, {"ghost"}, "grp:x:70000:nobody,nobody"},
      // A stored spelling longer than the member's, with a long gid, is
      // never cut.
      {"grp",
       1000000,
       {"sam"},
       "grp:x:1000000:nobody,\xc5\xbf"
       "am,nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gid << " / " << testing::PrintToString(c.members));
    const PackResult packed = Pack(c.name, c.gid, c.members);
    EXPECT_EQ(packed.text, c.text);
    EXPECT_EQ(packed.result, static_cast<int>(std::strlen(c.text)) + 1);
  }
}

TEST_F(GroupStoreTest, PackRefusesAGroupMemberAndBadArguments) {
  VLIBErrorSet(0);
  EXPECT_EQ(Pack("grp", 70000, {"Ann", "@staff"}).result, -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);

  struct group unix_group = {};
  unix_group.gr_name = const_cast<char*>("grp");
  char* text = nullptr;
  int cb_text = 0;
  // No member array: no members.
  ASSERT_EQ(VALTGroupDBPackFromUnix(&unix_group, &text, &cb_text), 9);
  EXPECT_STREQ(text, "grp:x:0:");
  const int cb_first = cb_text;
  // A buffer of an earlier call is reused, never shrunk, and holds nothing
  // behind the text's NUL.
  unix_group.gr_gid = 70000;
  ASSERT_EQ(VALTGroupDBPackFromUnix(&unix_group, &text, &cb_text), 26);
  ASSERT_EQ(cb_text, cb_first);
  unix_group.gr_gid = 1;
  ASSERT_EQ(VALTGroupDBPackFromUnix(&unix_group, &text, &cb_text), 9);
  EXPECT_EQ(std::string(text, static_cast<size_t>(cb_text)),
            std::string("grp:x:1:") + std::string(static_cast<size_t>(cb_text) - 8, '\0'));
  struct Case {
    struct group* group;
    char** text;
    int* cb_text;
    int error;
  };
  int zero = 0;
  struct group unnamed = {};
  struct group empty_name = {};
  empty_name.gr_name = const_cast<char*>("");
  const Case cases[] = {
      {nullptr, &text, &cb_text, ERR_BAD_PARAMETER},
      {&unix_group, nullptr, &cb_text, ERR_BAD_PARAMETER},
      {&unix_group, &text, nullptr, ERR_BAD_PARAMETER},
      // A buffer without a size.
      {&unix_group, &text, &zero, ERR_BAD_PARAMETER},
      {&unnamed, &text, &cb_text, ERR_BAD_GROUP_NAME},
      {&empty_name, &text, &cb_text, ERR_BAD_GROUP_NAME},
  };
  for (const Case& c : cases) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupDBPackFromUnix(c.group, c.text, c.cb_text), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
  }
  std::free(text);
}

// A record as a caller builds it.
struct Group {
  std::string name;
  int gid;
  std::vector<std::string> members;
  int Set(VALTGROUPDB* db, const char* old_key = nullptr) {
    std::vector<char*> member_array;
    for (std::string& member : members) member_array.push_back(member.data());
    member_array.push_back(nullptr);
    VALTGROUP group = {name.data(), gid, member_array.data(), 0, 0};
    return VALTGroupDBSet(db, old_key,
                          old_key != nullptr ? static_cast<int>(std::strlen(old_key)) : 0, &group);
  }
};

// The bytes stored under a key of ".name", NULs included.
std::string StoredBytes(VALTBDB* file, const std::string& key) {
  valt::DbBlock value;
  if (valt::GetText(file, key, &value) != 0) return "";
  return std::string(static_cast<const char*>(value.data), static_cast<size_t>(value.size));
}

TEST_F(GroupStoreTest, SetAddsTheWholeBufferOfTheTextAndOneGidRecord) {
  ASSERT_EQ((Group{"Staff", 70000, {"ann", "ghost"}}.Set(db())), 0);
  const std::string text = "Staff:x:70000:nobody,Ann,nobody";
  // The buffer reserved for the text: the name, 24 and each member's length
  // and one.
  const size_t reserved = 5 + 24 + 4 + 6;
  EXPECT_EQ(StoredBytes(db()->pGRPName, "STAFF"), text + std::string(reserved - text.size(), '\0'));
  EXPECT_EQ(GidIndex(db()), (Index{{"070000", "STAFF"}}));
  EXPECT_EQ(StoredText(db()->pGRPDesc, "STAFF"), "");
  // The stored record reads back as a group.
  char name[16] = "";
  EXPECT_EQ(VALTGroupDBCheckExists(db(), "STAFF", 5, name, sizeof name), 1);
  EXPECT_STREQ(name, "Staff");
}

TEST_F(GroupStoreTest, RenameMovesTheDescriptionAndLeavesTheGroupSharingItsGid) {
  StoreGroup(db(), "ftp:x:70001:Ann", "ftp:the ftp users");
  StoreGroup(db(), "ftpcopy:x:70001:Ann", "FtpCopy:a copy: of ftp");
  ASSERT_EQ((Group{"Crew", 70001, {"bob"}}.Set(db(), "FTPCOPY")), 0);
  EXPECT_EQ(GidIndex(db()), (Index{{"070001", "FTP"}, {"070001", "CREW"}}));
  EXPECT_EQ(StoredText(db()->pGRPName, "CREW"), "Crew:x:70001:nobody,bob,nobody");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "CREW"), "Crew:a copy: of ftp");
  EXPECT_EQ(StoredText(db()->pGRPName, "FTPCOPY"), "");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "FTPCOPY"), "");
  EXPECT_EQ(StoredText(db()->pGRPName, "FTP"), "ftp:x:70001:Ann");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "FTP"), "ftp:the ftp users");
  // A change under the same name keeps one gid record.
  ASSERT_EQ((Group{"crew", 70001, {}}.Set(db(), "CREW")), 0);
  EXPECT_EQ(GidIndex(db()), (Index{{"070001", "FTP"}, {"070001", "CREW"}}));
  EXPECT_EQ(StoredText(db()->pGRPName, "CREW"), "crew:x:70001:nobody,nobody");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "CREW"), "crew:a copy: of ftp");
}

TEST_F(GroupStoreTest, ASystemGroupChangesOnlyInPlaceAndUsersNotAtAll) {
  StoreGroup(db(), "admins:x:101:Ann", "admins:the admins");
  StoreGroup(db(), "users:x:100:", "users:everyone");
  const Index index = {{"000100", "USERS"}, {"000101", "ADMINS"}};
  struct Case {
    Group group;
    const char* old_key;
  };
  const Case refused[] = {
      {{"boss", 101, {}}, "ADMINS"},
      {{"users", 100, {"bob"}}, "USERS"},
      {{"Users", 100, {}}, "USERS"},
      {{"crowd", 100, {}}, "USERS"},
  };
  for (Case c : refused) {
    SCOPED_TRACE(c.group.name);
    VLIBErrorSet(0);
    EXPECT_EQ(c.group.Set(db(), c.old_key), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_DELETABLE);
    EXPECT_EQ(GidIndex(db()), index);
    EXPECT_EQ(StoredText(db()->pGRPName, "ADMINS"), "admins:x:101:Ann");
    EXPECT_EQ(StoredText(db()->pGRPName, "USERS"), "users:x:100:");
    EXPECT_EQ(StoredText(db()->pGRPName, "BOSS"), "");
  }
  // Its members and the spelling of its name change where it stands.
  ASSERT_EQ((Group{"Admins", 101, {"bob", "ann"}}.Set(db(), "ADMINS")), 0);
  EXPECT_EQ(StoredText(db()->pGRPName, "ADMINS"), "Admins:x:101:bob,Ann");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "ADMINS"), "Admins:the admins");
  EXPECT_EQ(GidIndex(db()), index);
}

TEST_F(GroupStoreTest, AChangeThatCannotBeMadeLeavesTheOldGroupAsItWas) {
  StoreGroup(db(), "staff:x:70000:Ann", "staff:the staff");
  valt::test::PutGroupText(db()->pGRPName, "ODD", "odd:x:70001:");
  valt::test::PutGroupText(db()->pGRPGID, "070001", "ODD");
  valt::test::PutGroupText(db()->pGRPDesc, "ODD", "no separator");
  struct Case {
    Group group;
    const char* old_key;
    int cb_old_key;  // -1: its length
    int error;
  };
  const Case cases[] = {
      // The members are resolved before the old group goes.
      {{"crew", 70000, {"@admins"}}, "STAFF", -1, ERR_BAD_FORMAT},
      // So is the description.
      {{"even", 70001, {}}, "ODD", -1, ERR_BAD_FORMAT},
      {{"crew", 70000, {}}, "GHOST", -1, ERR_GROUP_NOT_FOUND},
      {{"-crew", 70000, {}}, "STAFF", -1, ERR_BAD_GROUP_NAME},
      {{"DOM\\crew", 70000, {}}, "STAFF", -1, ERR_BAD_GROUP_NAME},
      {{"sixteen_chars_xx", 70000, {}}, "STAFF", -1, ERR_BAD_GROUP_NAME},
      // A length never reaches past the old name.
      {{"crew", 70000, {}}, "STAFF", 6, ERR_BAD_PARAMETER},
      {{"crew", 70000, {}}, "STAFF", -2, ERR_BAD_PARAMETER},
  };
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.group.name << " " << c.old_key << " / "
                 << testing::PrintToString(c.group.members) << " / " << c.cb_old_key);
    std::vector<char*> members;
    for (std::string& member : c.group.members) members.push_back(member.data());
    members.push_back(nullptr);
    VALTGROUP group = {c.group.name.data(), c.group.gid, members.data(), 0, 0};
    VLIBErrorSet(0);
    EXPECT_EQ(
        VALTGroupDBSet(db(), c.old_key,
                       c.cb_old_key == -1 ? static_cast<int>(std::strlen(c.old_key)) : c.cb_old_key,
                       &group),
        -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_EQ(GidIndex(db()), (Index{{"070000", "STAFF"}, {"070001", "ODD"}}));
    EXPECT_EQ(StoredText(db()->pGRPName, "STAFF"), "staff:x:70000:Ann");
    EXPECT_EQ(StoredText(db()->pGRPDesc, "STAFF"), "staff:the staff");
    EXPECT_EQ(StoredText(db()->pGRPName, "ODD"), "odd:x:70001:");
    EXPECT_EQ(StoredText(db()->pGRPName, "CREW"), "");
    EXPECT_EQ(StoredText(db()->pGRPName, "EVEN"), "");
  }
  VALTGROUP group = {const_cast<char*>("crew"), 70000, nullptr, 0, 0};
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBSet(nullptr, nullptr, 0, &group), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupDBSet(db(), nullptr, 0, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// Replaces the database's gid file by a read-only handle of it, already
// marked stale as every change marks it before its first record, so that the
// change fails at the gid record itself.
void MakeGidFileReadOnly(VALTGROUPDB* db, const std::string& path) {
  ASSERT_EQ(VALTBDbConfSyncTimeSet(db->pGRPGID, 0), 0);
  ASSERT_EQ(VALTBDbClose(db->pGRPGID), 0);
  db->pGRPGID = VALTBDbOpen(path.c_str(), O_RDONLY, 1);
  ASSERT_NE(db->pGRPGID, nullptr);
}

TEST_F(GroupStoreTest, AnAddWhoseGidRecordCannotBeStoredIsTakenBack) {
  StoreGroup(db(), "staff:x:70000:Ann");
  MakeGidFileReadOnly(db(), dir_.Path("db.id"));
  valt::test::DeviceSyslog log;
  VLIBErrorSet(0);
  EXPECT_EQ((Group{"crew", 70001, {}}.Set(db())), -1);
  EXPECT_NE(VLIBErrorGet(), 0);
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("VALTBDbSet pGRPGID failed")));
  EXPECT_EQ(StoredText(db()->pGRPName, "CREW"), "");
  EXPECT_EQ(GidIndex(db()), (Index{{"070000", "STAFF"}}));
  // All was put back; the cache, marked stale before the change, is built
  // afresh by the next open from the group files, which the add never reached.
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPName, kSynced), 1);
}

TEST_F(GroupStoreTest, ARenameThatCannotBePutBackMakesTheCacheStale) {
  StoreGroup(db(), "staff:x:70000:Ann", "staff:the staff");
  MakeGidFileReadOnly(db(), dir_.Path("db.id"));
  valt::test::DeviceSyslog log;
  VLIBErrorSet(0);
  EXPECT_EQ((Group{"crew", 70000, {}}.Set(db(), "STAFF")), -1);
  EXPECT_NE(VLIBErrorGet(), 0);
  EXPECT_THAT(log.Messages(), Contains(HasSubstr("group CREW half stored")));
  EXPECT_EQ(StoredText(db()->pGRPName, "STAFF"), "staff:x:70000:Ann");
  EXPECT_EQ(StoredText(db()->pGRPDesc, "STAFF"), "staff:the staff");
  EXPECT_EQ(StoredText(db()->pGRPName, "CREW"), "");
  // The next open rebuilds the cache from the group files.
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPName, kSynced), 1);
  EXPECT_EQ(VALTBDbIsNeedToRebuild(db()->pGRPDesc, kSynced), 1);
}

}  // namespace
