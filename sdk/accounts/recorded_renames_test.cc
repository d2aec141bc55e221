// A batch cut short after its account files held a rename, before its groups
// and shares did, records the rename for the next batch. A cache built from
// the group file or smb.conf in between (the caches in "/tmp" are gone after
// a reboot) keeps the recorded old name as written instead of dropping it as
// no user's, so the next batch finds it to rename, and the cache agrees with
// its file meanwhile. A group rename cut short before the shares held it is
// kept the same way in the shares' lists.
#include <gtest/gtest.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/share.h>

#include <string>
#include <utility>
#include <vector>

#include "accounts/rename_record.h"
#include "group/group_store.h"
#include "share/share_store.h"
#include "tests/support/device_files.h"
#include "user/user_api_scene.h"

namespace {

using valt::accounts::RenameKind;
using valt::accounts::RenameRecord;
using valt::test::kGroup;
using valt::test::WriteDeviceFile;
using RecordedRenamesTest = valt::test::UserSceneTest;
using Renames = std::vector<valt::accounts::RecordedRename>;

std::string Members(const char* name) {
  VALTGROUP* raw = nullptr;
  if (VALTGroupGet(name, &raw) != 0) return "(failed)";
  const valt::group::UniqueGroup group(raw);
  std::string members;
  for (char** member = group->ppszMember; *member != nullptr; ++member) {
    if (!members.empty()) members += ',';
    members += *member;
  }
  return members;
}

std::string WriteList(const char* list) {
  valt::share::UniqueHash hash(PslVLIBSzHashAlloc(1024));
  for (const auto& [key, value] :
       {std::pair<const char*, const char*>{"path", "/volume1/x"}, {"write list", list}}) {
    VLIBSZHASH* grown = hash.release();
    const int set = HashSetValue(&grown, key, value);
    hash.reset(grown);
    if (set < 0) return "(failed)";
  }
  const valt::share::UniqueShare share(ShareAllocFromConf("x", hash.get()));
  return share ? share->szWriteList : "(failed)";
}

TEST_F(RecordedRenamesTest, ABuildKeepsARecordedOldNameAsWritten) {
  // The scene's users: Admin, Bob and carol; "dave" is no user, "crew" no group.
  const struct {
    const char* what;
    Renames record;          // of users
    Renames group_record;    // of a group
    const char* members;     // of "Staff:x:65536:dave,bob"
    const char* write_list;  // of "dave,Bob,@crew"
  } cases[] = {
      {"no record: no user's name dropped", {}, {}, "Bob", "Bob"},
      {"renamed to a user", {{"DAVE", "carol", 1027}}, {}, "dave,Bob", "dave,Bob"},
      {"renamed in case only", {{"BOB", "Bob", 1026}}, {}, "bob", "Bob"},
      {"the new name is no user: the files never held it",
       {{"DAVE", "erin", 1027}},
       {},
       "Bob",
       "Bob"},
      {"the old name is still a user", {{"BOB", "carol", 1027}}, {}, "Bob", "Bob"},
      {"the new name is a later account's", {{"DAVE", "carol", 1030}}, {}, "Bob", "Bob"},
      {"a group renamed", {}, {{"crew", "Staff", 65536}}, "Bob", "Bob,@crew"},
      {"a group renamed to no group", {}, {{"crew", "gang", 65536}}, "Bob", "Bob"},
      {"a group renamed that is still a group", {}, {{"Staff", "users", 100}}, "Bob", "Bob"},
      {"a group renamed, the new name a later group's",
       {},
       {{"crew", "Staff", 65540}},
       "Bob",
       "Bob"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    valt::test::WriteUserScene();
    WriteDeviceFile(kGroup, "root:x:0:\nusers:x:100:Admin,Bob,carol\nStaff:x:65536:dave,bob\n");
    for (const auto& [kind, record] :
         {std::pair{RenameKind::kUsers, c.record}, std::pair{RenameKind::kGroup, c.group_record}}) {
      const RenameRecord file(kind);
      file.Forget();
      if (!record.empty()) {
        ASSERT_EQ(file.Write(record, "test"), 0);
      }
    }
    EXPECT_EQ(Members("Staff"), c.members);
    EXPECT_EQ(WriteList("dave,Bob,@crew"), c.write_list);
    RenameRecord(RenameKind::kUsers).Forget();
    RenameRecord(RenameKind::kGroup).Forget();
  }
}

}  // namespace
