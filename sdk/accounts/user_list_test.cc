// The account operations on users inside the device: the counts of listed
// users and the lists of valid users, on caches built from the account, group
// and Samba files.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "group/group_store.h"
#include "tests/support/device_files.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"

namespace {

using valt::test::kDefaults;
using valt::test::WriteDeviceFile;
using UserListTest = valt::test::UserSceneTest;

TEST_F(UserListTest, RemainNumIsMaxAccountsLessTheListedUsers) {
  // Admin, Bob and carol; root and daemon are system accounts.
  const struct {
    const char* defaults;  // null: no file
    int result;
  } cases[] = {
      {"maxaccounts=\"10\"\n", 7},
      {"maxaccounts=\"1\"\n", -2},
      {"other=\"10\"\n", 0},
      {"maxaccounts=\"\"\n", 0},
      {"maxaccounts=\"123456789012345678901234567890123\"\n", -1},  // 33 characters
      {nullptr, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaults != nullptr ? c.defaults : "(no file)");
    if (c.defaults != nullptr) {
      WriteDeviceFile(kDefaults, c.defaults);
    } else {
      std::remove(kDefaults);
    }
    EXPECT_EQ(VALTUserGetRemainNum(), c.result);
  }
}

TEST_F(UserListTest, TotalNumCountsTheListedUsersOfTheKinds) {
  const struct {
    int mask;
    int result;
  } cases[] = {{1, 3}, {2, 0}, {3, 3}, {7, 3}, {0, -1}, {4, -1}, {8, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(VALTUserTotalNum(c.mask), c.result) << c.mask;
    if (c.result < 0) {
      EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER) << c.mask;
    }
  }
}

TEST_F(UserListTest, ValidUserList2KeepsKnownNamesOnceInTheirStoredSpelling) {
  const valt::user::UniqueUserDb user_db(VALTUserDBOpen());
  const valt::group::UniqueGroupDb group_db(VALTGroupDBOpen());
  ASSERT_TRUE(user_db && group_db);
  const struct {
    std::string list;
    const char* result;
  } cases[] = {
      {"bob,BOB,nobody,ghost,@staff", "Bob,@Staff"},
      {"carol,@STAFF,@staff,@ghosts,admin", "carol,@Staff,Admin"},
      {"NOBODY,Nobody", ""},
      {"", ""},
      {",,bob,,", "Bob"},
      // Domain names on a device that is no domain member.
      {"DOM\\joe,@DOM\\staff,bob", "Bob"},
      // Names too long for a key name nobody.
      {std::string(600, 'b') + ",bob", "Bob"},
      {std::string("@").append(600, 's').append(",@,@staff"), "@Staff"},
  };
  char* list = nullptr;
  int cb_list = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    ASSERT_EQ(
        VALTUserGetValidUserList2(c.list.c_str(), &list, &cb_list, group_db.get(), user_db.get()),
        0);
    EXPECT_STREQ(list, c.result);
    // The whole buffer is cleared behind the text.
    EXPECT_EQ(std::string(list, static_cast<size_t>(cb_list)),
              std::string(c.result) + std::string(cb_list - std::strlen(c.result), '\0'));
  }
  std::free(list);
  // A first buffer is as long as the text needs.
  list = nullptr;
  cb_list = 0;
  ASSERT_EQ(VALTUserGetValidUserList2("ghost", &list, &cb_list, nullptr, user_db.get()), 0);
  EXPECT_EQ(cb_list, 1);
  std::free(list);
  list = nullptr;
  cb_list = 0;
  ASSERT_EQ(VALTUserGetValidUserList2("bob,carol", &list, &cb_list, nullptr, user_db.get()), 0);
  EXPECT_EQ(cb_list, 10);
  // A group item needs a group database.
  EXPECT_EQ(VALTUserGetValidUserList2("bob,@staff", &list, &cb_list, nullptr, user_db.get()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  EXPECT_EQ(VALTUserGetValidUserList2("bob", &list, &cb_list, group_db.get(), nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  std::free(list);
}

TEST_F(UserListTest, ValidUserListOfAnArrayOpensItsOwnDatabaseAndKnowsNoGroups) {
  char* list = nullptr;
  int cb_list = 0;
  const char* const names[] = {"CAROL", "bob", "nobody", "Carol", nullptr};
  ASSERT_EQ(VALTUserGetValidUserList(names, &list, &cb_list), 0);
  EXPECT_STREQ(list, "carol,Bob");
  const char* const none[] = {nullptr};
  ASSERT_EQ(VALTUserGetValidUserList(none, &list, &cb_list), 0);
  EXPECT_STREQ(list, "");
  const char* const group[] = {"bob", "@staff", nullptr};
  EXPECT_EQ(VALTUserGetValidUserList(group, &list, &cb_list), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_FORMAT);
  EXPECT_EQ(VALTUserGetValidUserList(nullptr, &list, &cb_list), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  std::free(list);
}

}  // namespace
