// The one-user change inside the device: a batch of one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/user.h>

#include "tests/support/device_files.h"
#include "user/user_api_scene.h"
#include "user/user_store.h"

namespace {

using valt::test::GetUser;
using valt::test::kPasswd;
using valt::test::ReadFile;
using valt::user::UniqueUser;
using UserSetTest = valt::test::UserSceneTest;

TEST_F(UserSetTest, SetAddsOrChangesOneUserAsABatchOfOne) {
  EXPECT_EQ(VALTUserSet(nullptr, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);

  // A change of the stored record: the password stays.
  const UniqueUser bob = GetUser("bob");
  VALTUSER* changed = nullptr;
  ASSERT_EQ(VALTUserAlloc(&changed, "Bob", bob->szPasswd, bob->uid, bob->gid, "the builder",
                          bob->szHome, bob->szShell, 0, bob->szMail),
            0);
  const UniqueUser owned(changed);
  EXPECT_EQ(VALTUserSet("bob", changed), 0);
  EXPECT_STREQ(GetUser("BOB")->szGecos, "the builder");
  EXPECT_STREQ(GetUser("BOB")->szPasswd, bob->szPasswd);
  EXPECT_THAT(ReadFile(kPasswd), ::testing::HasSubstr("\nBob:x:1026:100:the builder:"));

  // An add gets the next free uid; one of a name that exists fails, never
  // with a result above 0.
  VALTUSER* dave = nullptr;
  ASSERT_EQ(VALTUserAlloc(&dave, "dave", "pw", -1, -1, "", nullptr, nullptr, 0, ""), 0);
  const UniqueUser owned_dave(dave);
  EXPECT_EQ(VALTUserSet(nullptr, dave), 0);
  EXPECT_EQ(GetUser("dave")->uid, 1028);
  EXPECT_EQ(VALTUserSet(nullptr, dave), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_USER_EXISTS);
  EXPECT_EQ(VALTUserSet("ghost", dave), -1);
}

}  // namespace
