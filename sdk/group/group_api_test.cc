// The group calls inside the device: groups read, added, changed, renamed and
// deleted through the caches of "/etc/group" and "/etc/group_desc", a rename
// followed through the shares into "/usr/valt/etc/smb.conf" (which Samba's
// testparm reads back), the rules of the group "users", the members of
// "smmsp", and the account locks each call takes and gives back.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/share.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "group/group_internal.h"
#include "tests/support/account_scene.h"
#include "tests/support/device_files.h"
#include "tests/support/device_log.h"
#include "tests/support/fake_program.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kSceneTime;
using valt::test::kSmbConf;
using valt::test::ReadFile;
using valt::test::SetMtime;
using valt::test::WriteDeviceFile;

// The accounts: local users from uid 1024 on (1025 the guest, which this
// device does not support), and "nobody".
constexpr char kPasswdText[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "nobody:x:99:99:nobody:/:/bin/false\n"
    "admin:x:1024:100::/home/admin:/bin/sh\n"
    "guest:x:1025:100::/nonexist:/bin/false\n"
    "Bob:x:1026:100::/home/bob:/bin/sh\n"
    "carol:x:1027:100::/home/carol:/bin/sh\n"
    "dave:x:1028:100::/home/dave:/bin/sh\n";

// As the dump writes it: the index line, then the groups in gid order.
constexpr char kGroupText[] =
    "#$_@GID__INDEX@_$65538$\n"
    "root:x:0:\n"
    "smmsp:x:25:carol\n"
    "users:x:100:\n"
    "Staff:x:65536:nobody,Bob,carol,nobody\n"
    "sales:x:65537:nobody,dave,nobody\n";
constexpr char kGroupDescText[] = "Staff:the staff\nsales:sales team\n";

// The cache keeps a group's resolved members, without "nobody"; the dump
// writes a group it did not change from that record.
constexpr char kStaffLine[] = "Staff:x:65536:Bob,carol\n";
constexpr char kSalesLine[] = "sales:x:65537:dave\n";
constexpr char kSystemLines[] = "root:x:0:\nsmmsp:x:25:carol\nusers:x:100:\n";

constexpr char kSmbConfText[] =
    "[global]\n"
    "\tworkgroup = WORKGROUP\n"
    "\tsecurity = user\n"
    "[homes]\n"
    "\tbrowseable = no\n"
    "[printers]\n"
    "\tpath = /var/spool/samba\n"
    "\tprintable = yes\n"
    "[music]\n"
    "\tcomment = Music\n"
    "\tpath = /volume1/music\n"
    "\twrite list = @Staff,Bob\n"
    "\tread list = @sales\n"
    "\tguest ok = no\n"
    "\twriteable = no\n"
    "[docs]\n"
    "\tpath = /volume1/docs\n"
    "\tinvalid users = @sales\n"
    "\twrite list = carol,@Staff\n"
    "\tread list = dave,@Staff\n"
    "\tguest ok = no\n"
    "\twriteable = no\n"
    "[public]\n"
    "\tpath = /volume1/public\n"
    "\tguest ok = yes\n"
    "\twriteable = yes\n";

// The account, group and Samba files of the device, dated in the past so
// that every cache built from them is current.
void WriteScene() {
  std::filesystem::create_directories("/var/lib/samba");
  std::filesystem::create_directories("/var/cache/samba");
  valt::test::AccountScene scene = {.passwd = kPasswdText,
                                    .group = kGroupText,
                                    .group_desc = kGroupDescText,
                                    .smb_conf = kSmbConfText,
                                    .defaults = "guestsupport=\"no\"\nmaxaccounts=\"50\"\n"};
  const std::string hash(32, 'X');
  for (const char* name : {"root", "nobody", "admin", "guest", "Bob", "carol", "dave"}) {
    scene.shadow += std::string(name) + ":$1$s$h:15000:0:99999:7:::\n";
  }
  const struct {
    const char* name;
    int uid;
  } smb_users[] = {{"admin", 1024}, {"Bob", 1026}, {"carol", 1027}, {"dave", 1028}};
  for (const auto& user : smb_users) {
    scene.smb += valt::test::SmbPasswdLine(user.name, user.uid, hash, hash);
  }
  valt::test::WriteAccountScene(scene);
  WriteDeviceFile("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n");
}

// A record as a caller builds it.
struct Group {
  std::string name;
  int gid;
  std::vector<std::string> members;

  VALTGROUP Record() {
    pointers.clear();
    for (std::string& member : members) pointers.push_back(member.data());
    pointers.push_back(nullptr);
    VALTGROUP group{};
    group.szName = name.data();
    group.gid = gid;
    group.ppszMember = pointers.data();
    return group;
  }
  std::vector<char*> pointers;
};

int Set(const char* old_name, Group group, int* gid = nullptr) {
  VALTGROUP record = group.Record();
  const int result = VALTGroupSet(old_name, &record);
  if (gid != nullptr) *gid = record.gid;
  return result;
}

std::vector<std::string> Members(const VALTGROUP* group) {
  std::vector<std::string> members;
  for (char** member = group->ppszMember; *member != nullptr; ++member) members.push_back(*member);
  return members;
}

std::vector<std::string> Items(const VLIBSZLIST* list) {
  return std::vector<std::string>(list->pszItem, list->pszItem + list->nItem);
}

// What Samba reads from smb.conf: one parameter of one section. (The dump
// writes each user list between two "nobody" items.)
std::string SambaParameter(const std::string& section, const std::string& parameter) {
  valt::test::ProcessOptions options;
  options.err = valt::test::Output::kCapture;
  const valt::test::ProcessResult result =
      valt::test::RunProcess({"/usr/bin/testparm", "-s", "--section-name=" + section,
                              "--parameter-name=" + parameter, kSmbConf},
                             options);
  EXPECT_TRUE(result.ExitedWithZero()) << result.err;
  std::string value = result.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The written configuration passes Samba's check without a word about it.
void ExpectSambaAccepts() {
  valt::test::ProcessOptions options;
  options.err = valt::test::Output::kCapture;
  const valt::test::ProcessResult result =
      valt::test::RunProcess({"/usr/bin/testparm", "-s", kSmbConf}, options);
  EXPECT_TRUE(result.ExitedWithZero()) << result.err;
  for (const char* word : {"Unknown parameter", "Ignoring", "ERROR", "WARNING", "Invalid"}) {
    EXPECT_EQ(result.err.find(word), std::string::npos) << result.err;
  }
}

class GroupApiTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    ASSERT_NO_FATAL_FAILURE(WriteScene());
  }

  // The three files as they are, to show a refused call left them so.
  struct Files {
    std::string group, desc, smb;
    bool operator==(const Files&) const = default;
  };
  static Files Now() { return {ReadFile(kGroup), ReadFile(kGroupDesc), ReadFile(kSmbConf)}; }
};

TEST_F(GroupApiTest, GetFindsAGroupInAnyCaseWithItsStoredSpelling) {
  VALTGROUP* group = nullptr;
  for (const char* name : {"Staff", "staff", "STAFF", "sTaFf"}) {
    SCOPED_TRACE(name);
    // The same block is refilled each time.
    ASSERT_EQ(VALTGroupGet(name, &group), 0);
    EXPECT_STREQ(group->szName, "Staff");
    EXPECT_EQ(group->gid, 65536);
    EXPECT_EQ(group->type, VALT_GROUP_TYPE_LOCAL);
    EXPECT_EQ(Members(group), (std::vector<std::string>{"Bob", "carol"}));
  }
  ASSERT_EQ(VALTGroupGet("SMMSP", &group), 0);
  EXPECT_STREQ(group->szName, "smmsp");
  EXPECT_EQ(group->gid, 25);
  VALTGroupFree(group);
}

// A domain group, written with its domain and a backslash, comes from the
// domain's list of groups: no gid, no members.
TEST_F(GroupApiTest, GetFindsADomainGroup) {
  const valt::test::FakeProgram net("/usr/valt/bin/net");
  const valt::test::FakeProgram wbinfo("/usr/valt/bin/wbinfo", {.out = "VALTGROUP\\Staff:x\n"});
  WriteDeviceFile(kSmbConf, valt::test::kDomainConf);
  SetMtime(kSmbConf, kSceneTime);
  VALTGROUP* group = nullptr;
  ASSERT_EQ(VALTGroupGet("valtgroup\\STAFF", &group), 0);
  EXPECT_STREQ(group->szName, "VALTGROUP\\Staff");
  EXPECT_EQ(group->gid, -1);
  EXPECT_EQ(group->type, VALT_GROUP_TYPE_DOMAIN);
  EXPECT_EQ(Members(group), std::vector<std::string>{});
  // The local group of the same name is another group.
  ASSERT_EQ(VALTGroupGet("staff", &group), 0);
  EXPECT_STREQ(group->szName, "Staff");
  VALTGroupFree(group);
}

TEST_F(GroupApiTest, GetRefusesWhatNamesNoGroup) {
  const std::string too_long(200, 's');
  struct Case {
    const char* name;
    bool record;
    int error;
  };
  const Case cases[] = {
      {"nogroup", true, ERR_GROUP_NOT_FOUND},
      {"", true, ERR_GROUP_NOT_FOUND},
      // A key longer than the call's buffer is never looked up.
      {too_long.c_str(), true, ERR_GROUP_NOT_FOUND},
      {nullptr, true, ERR_BAD_PARAMETER},
      {"Staff", false, ERR_BAD_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
    VALTGROUP* group = nullptr;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupGet(c.name, c.record ? &group : nullptr), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_EQ(group, nullptr);
  }
}

TEST_F(GroupApiTest, AddTakesTheNextFreeGidAndWritesItIntoTheRecord) {
  int gid = 0;
  ASSERT_EQ(Set(nullptr, {"Team", -1, {"carol", "ghost", "nobody", "BOB"}}, &gid), 0);
  EXPECT_EQ(gid, 65538);
  EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65539$\n") + kSystemLines + kStaffLine +
                                  kSalesLine + "Team:x:65538:nobody,carol,Bob,nobody\n");
  EXPECT_EQ(ReadFile(kGroupDesc), kGroupDescText);

  const group* found = getgrnam("Team");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->gr_gid, 65538u);
  VALTGROUP* team = nullptr;
  ASSERT_EQ(VALTGroupGet("team", &team), 0);
  EXPECT_EQ(Members(team), (std::vector<std::string>{"carol", "Bob"}));
  VALTGroupFree(team);

  // A given gid is kept.
  ASSERT_EQ(Set(nullptr, {"ops", 70000, {}}, &gid), 0);
  EXPECT_EQ(gid, 70000);
  ASSERT_NE(getgrnam("ops"), nullptr);
  EXPECT_EQ(getgrnam("ops")->gr_gid, 70000u);
}

TEST_F(GroupApiTest, ModifyKeepsTheNameAndDescriptionAndChangesTheMembers) {
  ASSERT_EQ(Set("staff", {"Staff", 65536, {"dave", "admin"}}), 0);
  EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65538$\n") + kSystemLines +
                                  "Staff:x:65536:nobody,dave,admin,nobody\n" + kSalesLine);
  EXPECT_EQ(ReadFile(kGroupDesc), kGroupDescText);
  // The shares were not touched: the stored name is the new one.
  EXPECT_EQ(ReadFile(kSmbConf), kSmbConfText);
  const group* found = getgrnam("Staff");
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->gr_mem[1], "dave");
}

// A rename carries the new name into the group files, the description and
// every share list that named the old group, and Samba reads the new name.
TEST_F(GroupApiTest, RenameFollowsThroughTheSharesIntoSmbConf) {
  ASSERT_EQ(Set("Staff", {"crew", 65536, {"Bob", "carol"}}), 0);
  EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65538$\n") + kSystemLines +
                                  "crew:x:65536:nobody,Bob,carol,nobody\n" + kSalesLine);
  EXPECT_EQ(ReadFile(kGroupDesc), "crew:the staff\nsales:sales team\n");
  EXPECT_EQ(getgrnam("Staff"), nullptr);
  ASSERT_NE(getgrnam("crew"), nullptr);

  ExpectSambaAccepts();
  EXPECT_EQ(SambaParameter("music", "write list"), "nobody @crew Bob nobody");
  EXPECT_EQ(SambaParameter("music", "read list"), "nobody @sales nobody");
  EXPECT_EQ(SambaParameter("docs", "write list"), "nobody carol @crew nobody");
  EXPECT_EQ(SambaParameter("docs", "read list"), "nobody dave @crew nobody");
  EXPECT_EQ(SambaParameter("docs", "invalid users"), "nobody @sales nobody");
  EXPECT_EQ(SambaParameter("public", "path"), "/volume1/public");
}

// A name with a blank reaches Samba as one name.
TEST_F(GroupApiTest, RenameToANameWithABlank) {
  ASSERT_EQ(Set("sales", {"sales team", 65537, {"dave"}}), 0);
  ExpectSambaAccepts();
  EXPECT_EQ(SambaParameter("music", "read list"), "nobody \"@sales team\" nobody");
  EXPECT_EQ(SambaParameter("docs", "invalid users"), "nobody \"@sales team\" nobody");
  ASSERT_NE(getgrnam("sales team"), nullptr);
}

// Staff modified as STAFF: the stored spelling differs from the new one, so
// the share lists follow it.
TEST_F(GroupApiTest, AModifyThatChangesTheCaseRewritesTheShareLists) {
  ASSERT_EQ(Set("staff", {"STAFF", 65536, {"Bob"}}), 0);
  EXPECT_EQ(ReadFile(kGroupDesc), "STAFF:the staff\nsales:sales team\n");
  EXPECT_EQ(SambaParameter("music", "write list"), "nobody @STAFF Bob nobody");
  EXPECT_EQ(SambaParameter("docs", "read list"), "nobody dave @STAFF nobody");
}

// The Samba configuration changed behind the share cache: the cache is
// rebuilt while the old group still exists, so that its references survive
// to be renamed.
TEST_F(GroupApiTest, RenameAfterSmbConfChangedKeepsEveryReference) {
  VALTSHAREDB* shares = VALTShareDBOpenDefault();
  ASSERT_NE(shares, nullptr);
  VALTShareDBClose(shares);
  WriteDeviceFile(kSmbConf, std::string(kSmbConfText) +
                                "[extra]\n\tpath = /volume1/extra\n\twrite list = @Staff\n");
  SetMtime(kSmbConf, 1600000100);
  ASSERT_EQ(Set("Staff", {"crew", 65536, {"Bob"}}), 0);
  EXPECT_EQ(SambaParameter("extra", "write list"), "nobody @crew nobody");
  EXPECT_EQ(SambaParameter("music", "write list"), "nobody @crew Bob nobody");
}

TEST_F(GroupApiTest, RefusedChangesLeaveEveryFileAsItWas) {
  const std::string too_long(200, 'g');
  struct Case {
    const char* old_name;
    const char* name;
    int error;
  };
  const Case cases[] = {
      {nullptr, "STAFF", ERR_GROUP_EXISTS},        // add: the name exists in another case
      {"Staff", "SALES", ERR_GROUP_EXISTS},        // rename onto another group
      {"ghosts", "newname", ERR_GROUP_NOT_FOUND},  // rename of a missing group
      {"ghosts", "Ghosts", ERR_GROUP_NOT_FOUND},   // modify of a missing group
      {nullptr, "-bad", ERR_BAD_GROUP_NAME},       // not a group name
      {nullptr, "DOM\\grp", ERR_BAD_GROUP_NAME},   // domain groups are not stored
      {nullptr, too_long.c_str(), ERR_BAD_GROUP_NAME},
      {too_long.c_str(), "x", ERR_BAD_GROUP_NAME},
      {nullptr, "", ERR_BAD_PARAMETER},
      {"users", "users", ERR_GROUP_NOT_DELETABLE},  // "users" is never changed
      {"users", "people", ERR_GROUP_NOT_DELETABLE},
      {"smmsp", "mail", ERR_GROUP_NOT_DELETABLE},  // a system group keeps its name
  };
  const Files before = Now();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_name == nullptr ? "(add)" : c.old_name) + " -> " + c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(Set(c.old_name, {c.name, 65540, {"Bob"}}), -1);
    EXPECT_EQ(VLIBErrorGet(), c.error);
    EXPECT_TRUE(Now() == before);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupSet(nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VALTGROUP* group = nullptr;
  ASSERT_EQ(VALTGroupGet("users", &group), 0);
  EXPECT_EQ(Members(group), std::vector<std::string>{});
  VALTGroupFree(group);
}

TEST_F(GroupApiTest, ASystemGroupsMembersMayChangeAndItKeepsItsGid) {
  ASSERT_EQ(Set("smmsp", {"smmsp", 25, {"dave"}}), 0);
  EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65538$\n") +
                                  "root:x:0:\nsmmsp:x:25:dave\nusers:x:100:\n" + kStaffLine +
                                  kSalesLine);
}

// A program deletes a group through the database and dumps it, under the
// account locks.
TEST_F(GroupApiTest, DeleteThroughTheDatabaseAndDump) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE, VALT_LOCK_WAIT), 0);
  {
    const valt::group::UniqueGroupDb db(VALTGroupDBOpen());
    ASSERT_TRUE(db);
    EXPECT_EQ(VALTGroupDBDelete(db.get(), "SALES", 5), 0);
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupDBDelete(db.get(), "SMMSP", 5), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_DELETABLE);
    EXPECT_EQ(VALTGroupDBDump(db.get()), 0);
  }
  ASSERT_EQ(VLIBFileUnlock(VALT_LOCK_PW | VALT_LOCK_GR), 0);
  EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65537$\n") + kSystemLines + kStaffLine);
  EXPECT_EQ(ReadFile(kGroupDesc), "Staff:the staff\n");
  EXPECT_EQ(getgrnam("sales"), nullptr);
  VALTGROUP* group = nullptr;
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupGet("sales", &group), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_FOUND);
}

TEST_F(GroupApiTest, ListMemberAppendsTheResolvedMembers) {
  struct Case {
    const char* name;
    std::vector<std::string> items;  // after the item "x" already there
  };
  const Case cases[] = {
      {"staff", {"x", "Bob", "carol"}},
      {"sales", {"x", "dave"}},
      // The members of "users" are the local users (not the guest here),
      // whatever a group of that name holds.
      {"USERS", {"x", "admin", "Bob", "carol", "dave"}},
      {"users", {"x", "admin", "Bob", "carol", "dave"}},
      {"root", {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLIBSZLIST* list = PslVLIBSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    ASSERT_GE(VLIBSzListPush(&list, "x"), 0);
    EXPECT_EQ(VALTGroupListMember(c.name, &list), 0);
    EXPECT_EQ(Items(list), c.items);
    VLIBSzListFree(list);
  }
  VLIBSZLIST* list = PslVLIBSzListAlloc(512);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupListMember("ghosts", &list), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_FOUND);
  EXPECT_EQ(list->nItem, 0);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupListMember(nullptr, &list), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTGroupListMember("staff", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBSzListFree(list);
}

TEST_F(GroupApiTest, SmmspMembersAreAddedRenamedAndRemoved) {
  struct Step {
    const char* old_name;
    const char* new_name;
    int operation;
    const char* line;  // smmsp's line of "/etc/group" afterwards
  };
  const Step steps[] = {
      {nullptr, "Bob", VALT_SMMSP_ADD, "smmsp:x:25:carol,Bob"},
      // Not a user: the stored list stays without it.
      {nullptr, "ghost", VALT_SMMSP_ADD, "smmsp:x:25:carol,Bob"},
      // Any case of the old name.
      {"CAROL", "dave", VALT_SMMSP_RENAME, "smmsp:x:25:dave,Bob"},
      {"bob", nullptr, VALT_SMMSP_REMOVE, "smmsp:x:25:dave"},
      // An operation that changes no member stores the list as it is.
      {"dave", "x", 7, "smmsp:x:25:dave"},
      {"DAVE", nullptr, VALT_SMMSP_REMOVE, "smmsp:x:25:"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message()
                 << (s.old_name ? s.old_name : "(none)") << " -> "
                 << (s.new_name ? s.new_name : "(none)") << " / operation " << s.operation);
    ASSERT_EQ(VALTSmmspGroupSet(s.old_name, s.new_name, s.operation), 0);
    EXPECT_EQ(ReadFile(kGroup), std::string("#$_@GID__INDEX@_$65538$\nroot:x:0:\n") + s.line +
                                    "\nusers:x:100:\n" + kStaffLine + kSalesLine);
  }
}

TEST_F(GroupApiTest, SmmspRefusesMissingNamesAndNeverCreatesTheGroup) {
  struct Case {
    const char* old_name;
    const char* new_name;
    int operation;
  };
  const Case refused[] = {
      {"a", nullptr, VALT_SMMSP_ADD},
      {nullptr, "b", VALT_SMMSP_RENAME},
      {"a", nullptr, VALT_SMMSP_RENAME},
      {nullptr, "b", VALT_SMMSP_REMOVE},
  };
  const Files before = Now();
  for (const Case& c : refused) {
    VLIBErrorSet(0);
    EXPECT_EQ(VALTSmmspGroupSet(c.old_name, c.new_name, c.operation), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_TRUE(Now() == before);

  WriteDeviceFile(kGroup, std::string("#$_@GID__INDEX@_$65538$\nroot:x:0:\nusers:x:100:\n") +
                              kStaffLine + kSalesLine);
  const std::string without = ReadFile(kGroup);
  VLIBErrorSet(0);
  EXPECT_EQ(VALTSmmspGroupSet(nullptr, "Bob", VALT_SMMSP_ADD), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_FOUND);
  EXPECT_EQ(ReadFile(kGroup), without);
  EXPECT_EQ(getgrnam("smmsp"), nullptr);
}

// A call gives back only the lock references it took: a refused argument
// or a lock it could not get leaves the caller's own lock held.
TEST_F(GroupApiTest, CallsReleaseOnlyTheLocksTheyTook) {
  const int pw_ex = VALT_LOCK_PW | VALT_LOCK_EXCLUSIVE;
  const int gr_ex = VALT_LOCK_GR | VALT_LOCK_EXCLUSIVE;
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT), 0);

  VALTGROUP* group = nullptr;
  EXPECT_EQ(VALTGroupGet("Staff", &group), 0);
  VALTGroupFree(group);
  EXPECT_EQ(valt::test::LockElsewhere(pw_ex), -1);  // still the caller's
  EXPECT_EQ(valt::test::LockElsewhere(gr_ex), 0);   // the call's own, given back

  EXPECT_EQ(VALTGroupGet(nullptr, &group), -1);
  EXPECT_EQ(valt::test::LockElsewhere(pw_ex), -1);

  // A shared lock is never upgraded: the call fails at once.
  VLIBErrorSet(0);
  EXPECT_EQ(Set(nullptr, {"Team", -1, {}}), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_EQ(valt::test::LockElsewhere(pw_ex), -1);
  EXPECT_EQ(VALTGroupSet(nullptr, nullptr), -1);
  EXPECT_EQ(valt::test::LockElsewhere(pw_ex), -1);

  ASSERT_EQ(VLIBFileUnlock(VALT_LOCK_PW), 0);
  EXPECT_EQ(valt::test::LockElsewhere(pw_ex), 0);
  EXPECT_EQ(valt::test::OpenLockFiles(), "");
  EXPECT_EQ(ReadFile(kGroup), kGroupText);
}

// Another process holds lock_smb: the change waits its 5 seconds, fails,
// and holds nothing afterwards.
TEST_F(GroupApiTest, SetWaitsForTheLocksThenFails) {
  valt::test::LockHolder holder(VALT_LOCK_SMB | VALT_LOCK_EXCLUSIVE);
  ASSERT_EQ(holder.result(), 0);
  const auto start = std::chrono::steady_clock::now();
  VLIBErrorSet(0);
  EXPECT_EQ(Set(nullptr, {"Team", -1, {}}), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_LOCK_FAILED);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(valt::test::OpenLockFiles(), "");
  EXPECT_EQ(ReadFile(kGroup), kGroupText);
  // A reader does not need lock_smb.
  VALTGROUP* group = nullptr;
  EXPECT_EQ(VALTGroupGet("Staff", &group), 0);
  VALTGroupFree(group);
}

// A full disk while the group files are written: the call fails, the files
// stay as they were, and the change does not linger in the cache for later
// lookups (or a later dump) to find.
TEST_F(GroupApiTest, AFullDiskLeavesTheGroupsAsTheyWere) {
  valt::test::RunInChild([] {
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=64k"), 0);
    ASSERT_NO_FATAL_FAILURE(WriteScene());
    // Fill the disk.
    ASSERT_NO_FATAL_FAILURE(valt::test::FillFileSystem("/etc/filler"));

    std::vector<std::string> members;
    for (const char* name : {"Bob", "carol", "dave", "admin"}) members.push_back(name);
    ASSERT_EQ(Set(nullptr, {"bigteam", -1, members}), -1);
    EXPECT_EQ(ReadFile(kGroup), kGroupText);
    EXPECT_EQ(ReadFile(kGroupDesc), kGroupDescText);
    VALTGROUP* group = nullptr;
    VLIBErrorSet(0);
    EXPECT_EQ(VALTGroupGet("bigteam", &group), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_GROUP_NOT_FOUND);
    ASSERT_EQ(VALTGroupGet("Staff", &group), 0);
    VALTGroupFree(group);
  });
}

}  // namespace
