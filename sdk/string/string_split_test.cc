/*
 * Tests the splitting calls on lists that start with a marker item: VLIBStrSep keeps empty tokens,
 * VLIBStrTok drops them, both cut a copy of the source and push onto a list that grows,
 * StrSepNonEmpty walks a writable text in place, and VLIBStrSepPair cuts at the first '=' with
 * both sides trimmed. Refusals are checked for their error code, their recorded unit and what they
 * leave in the list.
 */
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/list.h>
#include <valt/string.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// A list that frees itself; starts with one marker item so that tests see
// whether a call added anything.
class List {
 public:
  // The marker tells an untouched list from an empty result: Added() is empty only when nothing
  // was pushed.
  List() : list_(PslVLIBSzListAlloc(512)) { VLIBSzListPush(&list_, "marker"); }
  ~List() { VLIBSzListFree(list_); }
  PVLIBSZLIST* address() { return &list_; }
  // The items behind the marker.
  Items Added() const {
    Items items;
    for (int i = 1; i < list_->nItem; ++i) items.emplace_back(SzVLIBSzListGet(list_, i));
    return items;
  }

 private:
  PVLIBSZLIST list_;
};

struct SplitCase {
  const char* source;
  const char* separators;
  Items tokens;
};

TEST(StrSep, KeepsEmptyTokens) {
  // An empty source still gives one empty token, and an empty separator set leaves the whole text
  // as one token.
  const SplitCase cases[] = {
      {"a,,b", ",", {"a", "", "b"}},
      {"", ",", {""}},
      {"abc", ",", {"abc"}},
      {",a,", ",", {"", "a", ""}},
      {"a b\tc", " \t", {"a", "b", "c"}},
      {"x=y", "", {"x=y"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.source);
    List list;
    EXPECT_EQ(VLIBStrSep(c.source, c.separators, list.address()),
              static_cast<int>(c.tokens.size()));
    EXPECT_EQ(list.Added(), c.tokens);
  }
}

TEST(StrTok, SkipsEmptyTokens) {
  // Runs of separators yield nothing, so an empty or all-separator source gives zero tokens.
  const SplitCase cases[] = {
      {",a,,b,", ",", {"a", "b"}},  {"", ",", {}}, {",,,", ",", {}}, {"abc", ",", {"abc"}},
      {"  a  b ", " ", {"a", "b"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.source);
    List list;
    EXPECT_EQ(VLIBStrTok(c.source, c.separators, list.address()),
              static_cast<int>(c.tokens.size()));
    EXPECT_EQ(list.Added(), c.tokens);
  }
}

TEST(StrSplit, GrowsTheListAndLeavesTheSourceAlone) {
  std::string source;
  Items tokens;
  for (int i = 0; i < 200; ++i) {
    tokens.push_back("token" + std::to_string(i));
    source += tokens.back() + ",";
  }
  source.pop_back();
  const std::string before = source;
  List sep;
  EXPECT_EQ(VLIBStrSep(source.c_str(), ",", sep.address()), 200);
  EXPECT_EQ(sep.Added(), tokens);
  List tok;
  EXPECT_EQ(VLIBStrTok(source.c_str(), ",", tok.address()), 200);
  EXPECT_EQ(tok.Added(), tokens);
  // Both calls cut copies, so the source text is unchanged.
  EXPECT_EQ(source, before);
}

TEST(StrSplit, RefusesNullArgumentsAndLeavesTheListAlone) {
  List list;
  // A list pointer that points at a null list is refused like a null pointer.
  PVLIBSZLIST null_list = nullptr;
  const struct {
    const char* source;
    const char* separators;
    PVLIBSZLIST* list;
  } cases[] = {
      {nullptr, ",", list.address()},
      {"a", nullptr, list.address()},
      {"a", ",", nullptr},
      {"a", ",", &null_list},
  };
  for (const auto& c : cases) {
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrTok(c.source, c.separators, c.list), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "string_tok");
    // VLIBStrSep leaves the list's checks to the list unit's push.
    VLIBErrorSetEx(0, nullptr, 0);
    EXPECT_EQ(VLIBStrSep(c.source, c.separators, c.list), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  // Neither call added anything to the one real list, which the first two cases pass.
  EXPECT_EQ(list.Added(), Items{});
}

TEST(StrSepNonEmpty, WalksTheNonEmptyTokensAndEndsWithANullCursor) {
  // StrSepNonEmpty writes NULs into this array, so it must be writable.
  char text[] = ";;a;b;;";
  char* cursor = text;
  EXPECT_STREQ(StrSepNonEmpty(&cursor, ";"), "a");
  EXPECT_STREQ(StrSepNonEmpty(&cursor, ";"), "b");
  EXPECT_EQ(StrSepNonEmpty(&cursor, ";"), nullptr);
  EXPECT_EQ(cursor, nullptr);
  // Once the cursor is null, further calls keep returning null.
  EXPECT_EQ(StrSepNonEmpty(&cursor, ";"), nullptr);
}

TEST(StrSepNonEmpty, NullArgumentsGiveNullAndRecordNothing) {
  char text[] = "a";
  char* cursor = text;
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(StrSepNonEmpty(nullptr, ";"), nullptr);
  EXPECT_EQ(StrSepNonEmpty(&cursor, nullptr), nullptr);
  // Refusing leaves the cursor where it was and the error code at 0.
  EXPECT_EQ(cursor, text);
  EXPECT_EQ(VLIBErrorGet(), 0);
}

TEST(StrSepPair, SplitsAtTheFirstEqualsSign) {
  const struct {
    const char* source;
    Items items;
  } cases[] = {
      {"  path = \"/a=b\"  ", {"path", "/a=b"}},
      {"key=", {"key", ""}},
      {"\"key\" =\t\"\"", {"key", ""}},
      {"a==b", {"a", "=b"}},
      {"k = \" v \"", {"k", " v "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    List list;
    // Key and value are trimmed of blanks and of enclosing double quotes; blanks inside the quotes
    // stay, and any later '=' belongs to the value.
    EXPECT_EQ(VLIBStrSepPair(c.source, list.address()), 0);
    EXPECT_EQ(list.Added(), c.items);
  }
}

TEST(StrSepPair, RefusesEmptyKeysAndTextsWithoutEqualsSign) {
  const struct {
    const char* source;
    Items items;  // what stays in the list
  } cases[] = {
      {"= v", {}},
      {" \"\" = v", {}},
      {"", {}},
      {"  lonely key ", {"lonely key"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    List list;
    VLIBErrorSetEx(0, nullptr, 0);
    // A key empty after trimming fails before any push; a key without '=' is pushed first and then
    // the call fails, so "lonely key" stays.
    EXPECT_EQ(VLIBStrSepPair(c.source, list.address()), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), "string_sep_pair");
    EXPECT_EQ(list.Added(), c.items);
  }
}

TEST(StrSepPair, RefusesNullArguments) {
  List list;
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(VLIBStrSepPair(nullptr, list.address()), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSetEx(0, nullptr, 0);
  EXPECT_EQ(VLIBStrSepPair("a=b", nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  // Refused null arguments push nothing.
  EXPECT_EQ(list.Added(), Items{});
}

}  // namespace
