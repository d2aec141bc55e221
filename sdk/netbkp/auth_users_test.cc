// The auth users line: which line it is, what it lists, how a list is written.
#include "netbkp/auth_users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using valt::netbkp::AuthUsersLine;
using valt::netbkp::AuthUsersOf;
using valt::netbkp::FindAuthUser;
using valt::netbkp::IsAuthUsersLine;
using Names = std::vector<std::string>;

// One rule for reading and replacing: the key first after leading blanks.
TEST(AuthUsersLine, IsTheLineWhoseFirstWordsAreTheKey) {
  struct Case {
    const char* line;
    bool is;
  };
  // Each false case breaks one part of the rule: a missing '=', a longer word after the key, a
  // doubled inner space, a comment sign or another key in front, capital letters, or an empty
  // line.
  const Case cases[] = {
      {"auth users = root", true},
      {"auth users =", true},
      {"auth users=root", true},
      {" \tauth users \t= root", true},
      {"auth users", false},
      {"auth usersx = root", false},
      {"auth  users = root", false},
      {"#auth users = root", false},
      {"  ; auth users = root", false},
      {"comment = auth users = root", false},
      {"Auth Users = root", false},
      {"", false},
  };
  // The line itself is streamed as the failure message, so a failing case names its input.
  for (const Case& c : cases) EXPECT_EQ(IsAuthUsersLine(c.line), c.is) << c.line;
}

TEST(AuthUsersLine, ListsTheNamesWithoutEmptyItems) {
  struct Case {
    const char* line;
    Names names;
  };
  // The second case keeps the space before "rsync", because only the whole list is trimmed. The
  // third shows the quotes around the list trimmed along with the trailing blank.
  const Case cases[] = {
      {"auth users = root,rsync", {"root", "rsync"}},
      {"auth users = root, rsync", {"root", " rsync"}},
      {"auth users = \"root,admin\" ", {"root", "admin"}},
      {"auth users = ,root,,rsync,", {"root", "rsync"}},
      {"auth users = ,", {}},
      {"auth users =", {}},
      {"auth users = a=b", {"a=b"}},
  };
  for (const Case& c : cases) {
    const auto names = AuthUsersOf(c.line);
    ASSERT_TRUE(names.has_value()) << c.line;
    EXPECT_EQ(*names, c.names) << c.line;
  }
}

TEST(AuthUsersLine, WritesTheNamesOrAListThatAdmitsNobody) {
  EXPECT_EQ(AuthUsersLine({"root", "rsync"}), "auth users = root,rsync");
  EXPECT_EQ(AuthUsersLine({"admin"}), "auth users = admin");
  EXPECT_EQ(AuthUsersLine({}), "auth users = ,");
  // What it writes reads back the same.
  EXPECT_EQ(*AuthUsersOf(AuthUsersLine({})), Names{});
  EXPECT_EQ(*AuthUsersOf(AuthUsersLine({"root", "rsync"})), (Names{"root", "rsync"}));
}

TEST(AuthUsersLine, FindsANameWithoutRegardToCase) {
  // The list holds " rsync" with a leading space and two spellings of admin. The search returns
  // the first match, index 2, and "rsync" matches nothing because the space counts.
  const Names names = {"root", " rsync", "Admin", "admin"};
  EXPECT_EQ(FindAuthUser(names, "ROOT"), 0);
  EXPECT_EQ(FindAuthUser(names, "admin"), 2);
  EXPECT_EQ(FindAuthUser(names, "rsync"), -1);
  EXPECT_EQ(FindAuthUser(names, nullptr), -1);
}

}  // namespace
