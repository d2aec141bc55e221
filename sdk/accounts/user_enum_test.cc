// The user enumeration inside the device: local users by their uids, the
// domain's users imported through stand-ins for the device's programs, and
// the domain users that the shares' write lists name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/list.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "group/group_store.h"
#include "tests/support/device_files.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"

namespace {

using valt::test::FakeProgram;
using valt::test::kGroup;
using valt::test::kPasswd;
using valt::test::kSmbConf;
using valt::test::ReadFile;
using valt::test::WriteDeviceFile;
using Names = std::vector<std::string>;

constexpr char kWbinfo[] = "/usr/valt/bin/wbinfo";

// A list that the calls under test may grow (and so move).
struct List {
  List() : list(PslVLIBSzListAlloc(512)) {}
  ~List() { VLIBSzListFree(list); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  Names names(int from = 0) const {
    Names all;
    for (int i = from; i < list->nItem; ++i) all.emplace_back(list->pszItem[i]);
    return all;
  }
  VLIBSZLIST* list;
};

// The names VALTUserEnum adds to a list that held one name, and its result.
struct Listing {
  int result;
  Names names;
};
Listing Enum(int flags) {
  List list;
  EXPECT_GE(VLIBSzListPush(&list.list, "before"), 0);
  const int result = VALTUserEnum(&list.list, flags);
  EXPECT_STREQ(list.list->pszItem[0], "before");
  return {result, list.names(1)};
}

// The domain's programs: "net" finds the device joined, and "wbinfo" lists
// the domain's users for -u and its groups for -g (a fake of the test
// tooling answers every run alike, so this one is written here).
class DomainPrograms {
 public:
  DomainPrograms() {
    WriteDeviceFile(kWbinfo,
                    "#!/bin/sh\n"
                    "case \"$1\" in\n"
                    "-u) printf '%s\\n' 'DOM\\joe:x' 'DOM\\ann:x' 'DOM\\zed:x' ;;\n"
                    "-g) printf '%s\\n' 'DOM\\staff:x' 'DOM\\domain users:x' ;;\n"
                    "esac\n");
    EXPECT_EQ(chmod(kWbinfo, 0755), 0);
  }
  ~DomainPrograms() { std::remove(kWbinfo); }
  DomainPrograms(const DomainPrograms&) = delete;
  DomainPrograms& operator=(const DomainPrograms&) = delete;

 private:
  FakeProgram net_{"/usr/valt/bin/net"};
};

constexpr char kGlobal[] = "[global]\n\tworkgroup = DOM\n\tsecurity = domain\n";

std::string Share(const std::string& name, const std::string& write_list) {
  return "[" + name + "]\n\tcomment = " + name + "\n\tpath = /volume1/" + name +
         "\n\tguest ok = no\n\twriteable = yes\n\tbrowseable = yes\n\twrite list = " + write_list +
         "\n";
}

class UserEnumTest : public testing::Test {
 protected:
  void SetUp() override {
    VALT_REQUIRE_DEVICE();
    valt::test::WriteUserScene();
  }
};

TEST_F(UserEnumTest, LocalUsersFrom1024OnNeverUid0AndNegativeUidsCountAsLarge) {
  WriteDeviceFile(kPasswd,
                  "root:x:0:0:root:/root:/bin/sh\n"
                  "daemon:x:2:2:daemon:/sbin:/bin/sh\n"
                  "sys:x:1023:100:::\n"
                  "Admin:x:1024:100:::\n"
                  "guest:x:1025:100:::\n"
                  "Bob:x:1026:100:::\n"
                  "toor:x:0:0:::\n"
                  "minus:x:-1:100:::\n"
                  "neg:x:-7:100:::\n");
  // Guest support is on: the defaults do not say "no".
  const Listing listing = Enum(VALT_USER_ENUM_LOCAL);
  EXPECT_EQ(listing.names, (Names{"Admin", "Bob", "guest", "minus", "neg"}));
  EXPECT_EQ(listing.result, 5);
  EXPECT_EQ(Enum(VALT_USER_ENUM_DOMAIN).names, Names{});
}

TEST_F(UserEnumTest, RefusesAListlessCallAndFlagsWithoutAKind) {
  for (int flags : {0, 8, 16}) {
    EXPECT_EQ(Enum(flags).result, -1) << flags;
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(VALTUserEnum(nullptr, VALT_USER_ENUM_LOCAL), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBSZLIST* list = nullptr;
  EXPECT_EQ(VALTUserEnum(&list, VALT_USER_ENUM_LOCAL), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(VALTUserPushDUserUsed(nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// A device joined to the domain DOM, with a local group whose members
// include a domain user, and two shares.
class UserEnumDomainTest : public UserEnumTest {
 protected:
  void SetUp() override {
    UserEnumTest::SetUp();
    if (HasFatalFailure()) return;
    WriteDeviceFile(kGroup, ReadFile(kGroup) + "mixed:x:65537:nobody,Bob,DOM\\ann,nobody\n");
    // The local user, the domain user and the group, named twice over.
    WriteDeviceFile(kSmbConf, std::string(kGlobal) + Share("alpha", "Bob,DOM\\joe,@mixed") +
                                  Share("beta", "DOM\\ann,carol,DOM\\joe,@mixed"));
  }

  DomainPrograms programs_;
};

TEST_F(UserEnumDomainTest, EachFlagListsItsKindAfterWhatTheListHeld) {
  const struct {
    int flags;
    Names names;
  } cases[] = {
      {1, {"Admin", "Bob", "carol"}},
      {2, {"DOM\\ann", "DOM\\joe", "DOM\\zed"}},
      {3, {"Admin", "Bob", "carol", "DOM\\ann", "DOM\\joe", "DOM\\zed"}},
      // Only the domain users of the write lists, each once.
      {4, {"DOM\\joe", "DOM\\ann"}},
      {5, {"DOM\\joe", "DOM\\ann", "Admin", "Bob", "carol"}},
      // The shares' users first, then the walk, which does not look at them.
      {6, {"DOM\\joe", "DOM\\ann", "DOM\\ann", "DOM\\joe", "DOM\\zed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const Listing listing = Enum(c.flags);
    EXPECT_EQ(listing.names, c.names);
    EXPECT_EQ(listing.result, static_cast<int>(c.names.size()));
  }
}

TEST_F(UserEnumDomainTest, TheCountsNameEachUserOnce) {
  const struct {
    int mask;
    int count;
  } cases[] = {{1, 3}, {2, 3}, {3, 6}, {6, 3}, {7, 6}};
  for (const auto& c : cases) EXPECT_EQ(VALTUserTotalNum(c.mask), c.count) << c.mask;
  WriteDeviceFile(valt::test::kDefaults, "maxaccounts=\"10\"\n");
  EXPECT_EQ(VALTUserGetRemainNum(), 4);
}

TEST_F(UserEnumDomainTest, DomainUsersStandForEveryDomainUserAndEndTheShareScan) {
  // Samba reads an item with a blank only in quotes.
  WriteDeviceFile(kSmbConf, std::string(kGlobal) + Share("alpha", "\"@DOM\\domain users\",Bob") +
                                Share("beta", "DOM\\joe"));
  List list;
  EXPECT_EQ(VALTUserPushDUserUsed(&list.list), 3);
  EXPECT_EQ(list.names(), (Names{"DOM\\ann", "DOM\\joe", "DOM\\zed"}));
}

TEST_F(UserEnumDomainTest, PushDomainUserTakesEachDomainNameOnce) {
  List list;
  VLIBSZHASH* hash = PslVLIBSzHashAlloc(512);
  ASSERT_NE(hash, nullptr);
  const struct {
    const char* name;
    int result;
  } cases[] = {{"DOM\\joe", 1}, {"Bob", 0}, {"DOM\\joe", 0}, {"DOM\\JOE", 1}, {"", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(UserPushDomainUser(c.name, &list.list, &hash), c.result) << c.name;
  EXPECT_EQ(list.names(), (Names{"DOM\\joe", "DOM\\JOE"}));
  EXPECT_EQ(UserPushDomainUser(nullptr, &list.list, &hash), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(UserPushDomainUser("DOM\\x", &list.list, nullptr), -1);
  EXPECT_EQ(UserPushDomainUser("DOM\\x", nullptr, &hash), -1);
  VLIBSzHashFree(hash);
}

TEST_F(UserEnumDomainTest, ValidUserListsTakeDomainNamesThatExistOrWhileTheImportIsOld) {
  const valt::user::UniqueUserDb user_db(VALTUserDBOpen());
  const valt::group::UniqueGroupDb group_db(VALTGroupDBOpen());
  ASSERT_TRUE(user_db && group_db);
  const char* const list_text =
      "DOM\\joe,dom\\JOE,DOM\\ghost,@dom\\STAFF,@DOM\\staff,@DOM\\ghosts,bob";
  char* list = nullptr;
  int cb_list = 0;
  ASSERT_EQ(VALTUserGetValidUserList2(list_text, &list, &cb_list, group_db.get(), user_db.get()),
            0);
  EXPECT_STREQ(list, "DOM\\joe,@DOM\\staff,Bob");
  // Without a recent import the domain's names are taken as written.
  for (VALTBDB* file : {user_db->pPWDName, group_db->pGRPName}) {
    ASSERT_EQ(VALTBDbDelete(file, "#VALT@EXPIRE@TIME", 17), 0);
  }
  ASSERT_EQ(VALTUserGetValidUserList2(list_text, &list, &cb_list, group_db.get(), user_db.get()),
            0);
  EXPECT_STREQ(list, "DOM\\joe,DOM\\ghost,@dom\\STAFF,@DOM\\ghosts,Bob");
  std::free(list);
}

}  // namespace
