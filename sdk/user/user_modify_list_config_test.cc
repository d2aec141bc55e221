// Carrying user renames into comma lists of names.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Upper-cased old names and the new names.
using Renames = std::vector<std::pair<const char*, const char*>>;

// Owns a hash holding one case's renames, keyed by upper-cased old name. Copying is deleted, so
// the destructor frees each hash exactly once.
struct RenameMap {
  explicit RenameMap(const Renames& renames) : hash(PslVLIBSzHashAlloc(512)) {
    // Each insert must succeed, or the case would run against a partial map.
    for (const auto& [old_key, new_name] : renames)
      EXPECT_GE(HashSetValue(&hash, old_key, new_name), 0);
  }
  ~RenameMap() { VLIBSzHashFree(hash); }
  RenameMap(const RenameMap&) = delete;
  RenameMap& operator=(const RenameMap&) = delete;
  VLIBSZHASH* hash;
};

// Result 1 means a name was renamed or dropped, and 0 means the list came back as given. Either
// way the output is a new block with cb_out counting its NUL. For example, "x,b" gives 4. Empty
// items such as the one in "a,,b" only vanish when something changed.
TEST(UserModifyListConfig, RenamesUsersAndHandsOutABlockOfItsOwn) {
  const std::string long_name(600, 'a');
  const struct {
    std::string list;
    Renames renames;
    int result;
    std::string out;
  } cases[] = {
      {"a,,b", {{"A", "x"}}, 1, "x,b"},
      {"a,,b", {}, 0, "a,,b"},
      {"", {{"A", "x"}}, 0, ""},
      {"Bob,carol,BOB", {{"BOB", "Robert"}}, 1, "Robert,carol,Robert"},
      // Group names never stand for a user.
      {"@bob,bob", {{"BOB", "Robert"}, {"@BOB", "x"}}, 1, "@bob,Robert"},
      {"@bob", {{"@BOB", "x"}}, 0, "@bob"},
      // A user renamed to nothing leaves the list.
      {"bob,carol", {{"BOB", ""}}, 1, "carol"},
      // A name too long for a key is nobody's.
      {long_name + ",b", {{"", "x"}}, 0, long_name + ",b"},
  };
  for (const auto& c : cases) {
    // Only 40 characters go into the trace, so the 600-character case stays readable.
    SCOPED_TRACE(c.list.substr(0, 40));
    const RenameMap map(c.renames);
    char* out = nullptr;
    int cb_out = 0;
    // With out null and cb_out 0, the call must allocate the block itself.
    EXPECT_EQ(UserModifyListConfig(c.list.c_str(), &out, &cb_out, map.hash), c.result);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, c.list.c_str());
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(cb_out, static_cast<int>(c.out.size()) + 1);
    std::free(out);
  }
}

// A 64-byte block from the caller is written in place and keeps its size while the text fits.
TEST(UserModifyListConfig, ReusesTheCallersBlockAndKeepsItsSize) {
  const RenameMap map(Renames{{"A", "xyz"}});
  char* out = static_cast<char*>(std::calloc(1, 64));
  int cb_out = 64;
  char* const block = out;
  EXPECT_EQ(UserModifyListConfig("a,b", &out, &cb_out, map.hash), 1);
  EXPECT_EQ(out, block);
  EXPECT_EQ(cb_out, 64);
  EXPECT_STREQ(out, "xyz,b");
  // "c" has no rename, so the result is 0, yet the block is still overwritten.
  EXPECT_EQ(UserModifyListConfig("c", &out, &cb_out, map.hash), 0);
  EXPECT_STREQ(out, "c");
  EXPECT_EQ(cb_out, 64);
  // Grown when the text needs more.
  const std::string many(100, 'c');
  // 100 characters need 101 bytes, more than 64, so the block grows to exactly 101 and may move.
  EXPECT_EQ(UserModifyListConfig(many.c_str(), &out, &cb_out, map.hash), 0);
  EXPECT_EQ(out, many);
  EXPECT_EQ(cb_out, 101);
  std::free(out);
}

// Each null argument gives -1 with ERR_BAD_PARAMETER and leaves out unset.
TEST(UserModifyListConfig, ArgumentChecks) {
  const RenameMap map(Renames{});
  char* out = nullptr;
  int cb_out = 0;
  EXPECT_EQ(UserModifyListConfig(nullptr, &out, &cb_out, map.hash), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(UserModifyListConfig("a", nullptr, &cb_out, map.hash), -1);
  EXPECT_EQ(UserModifyListConfig("a", &out, nullptr, map.hash), -1);
  EXPECT_EQ(UserModifyListConfig("a", &out, &cb_out, nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
