// The rename of a group reference inside a share's comma list of users.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/group.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ReplaceGrpInString, ReplacesTheFirstWholeReferenceOnly) {
  struct Case {
    const char* list;
    int result;
    const char* text;  // what *pszNew holds
  };
  const Case cases[] = {
      {"a,@grp", 1, "a,@team"},
      {"@grp", 1, "@team"},
      {"@grp,b", 1, "@team,b"},
      {"a,grp", 0, "a,grp"},
      {"@grpx,@grp", 1, "@grpx,@team"},
      {"@grpx", 0, "@grpx"},
      {"@grp,@grp", 1, "@team,@grp"},
      {"", 0, ""},
      // A domain group of that name, or an item that only holds the text,
      // is another name.
      {"@DOM\\grp", 0, "@DOM\\grp"},
      {"x@grp,y", 0, "x@grp,y"},
      {"x@grp,@grp", 1, "x@grp,@team"},
      // Exact bytes: the lists hold the stored spelling.
      {"@GRP", 0, "@GRP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    char* text = nullptr;
    EXPECT_EQ(ReplaceGrpInString(c.list, &text, "grp", "team"), c.result);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    if (c.result == 0) {
      EXPECT_EQ(text, c.list);  // the list itself, not a copy
    } else {
      EXPECT_NE(text, c.list);
      std::free(text);
    }
  }
}

TEST(ReplaceGrpInString, NamesOfAnyLengthAndBlanks) {
  const std::string old_name(200, 'o');
  const std::string new_name(300, 'n');
  const std::string list = "a,@" + old_name + ",@" + old_name + "x";
  char* text = nullptr;
  ASSERT_EQ(ReplaceGrpInString(list.c_str(), &text, old_name.c_str(), new_name.c_str()), 1);
  EXPECT_EQ(std::string(text), "a,@" + new_name + ",@" + old_name + "x");
  std::free(text);

  // A name longer than any cut would still match only itself.
  const std::string longer = "a,@" + old_name + "tail";
  text = nullptr;
  EXPECT_EQ(ReplaceGrpInString(longer.c_str(), &text, old_name.c_str(), "x"), 0);
  EXPECT_EQ(text, longer.c_str());

  text = nullptr;
  ASSERT_EQ(ReplaceGrpInString("@sales team,b", &text, "sales team", "crew"), 1);
  EXPECT_STREQ(text, "@crew,b");
  std::free(text);
}

TEST(ReplaceGrpInString, RefusesMissingArgumentsAndATextPointerInUse) {
  char in_use[] = "x";
  struct Case {
    const char* list;
    bool out;
    char* preset;
    const char* old_name;
    const char* new_name;
  };
  const Case cases[] = {
      {nullptr, true, nullptr, "grp", "team"}, {"a", false, nullptr, "grp", "team"},
      {"a", true, in_use, "grp", "team"},      {"a", true, nullptr, nullptr, "team"},
      {"a", true, nullptr, "grp", nullptr},
  };
  for (const Case& c : cases) {
    char* text = c.preset;
    VLIBErrorSet(0);
    EXPECT_EQ(ReplaceGrpInString(c.list, c.out ? &text : nullptr, c.old_name, c.new_name), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(text, c.preset);
  }
}

}  // namespace
