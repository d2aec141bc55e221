// Tests of lists kept sorted: byte order (fSortType 1) and the case-insensitive
// UTF-8 order (fSortType 16), and the binary search they rest on.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/list.h>
#include <valt/unicode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdk/list/list_test_util.h"

namespace valt::test {
namespace {

using Texts = std::vector<std::string>;

// Nothing in the SDK makes sorted lists; a stored list may be one.
void MakeSorted(List& list, int sort_type, const Texts& texts) {
  list->fSortType = sort_type;
  for (const std::string& text : texts) ASSERT_GE(VLIBSzListPush(list.address(), text.c_str()), 0);
}

TEST(ListSorted, InsertIgnoresTheIndexAndKeepsTheOrder) {
  struct Case {
    int sort_type;
    Texts inserted;
    Texts items;
  };
  const Case cases[] = {
      {VLIB_SZLIST_SORT_STR, {"c", "a", "B", "b", "a"}, {"B", "a", "a", "b", "c"}},
      {VLIB_SZLIST_SORT_STRCASE, {"c", "a", "B", "D"}, {"a", "B", "c", "D"}},
      // U+00E9 and U+00C9 compare equal without regard to case and sort after "e".
      {VLIB_SZLIST_SORT_STRCASE,
       {"\xC3\xA9t\xC3\xA9", "ete", "\xC3\x89T\xC3\x89Z"},
       {"ete", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sort_type << " / " << testing::PrintToString(c.inserted));
    List list;
    list->fSortType = c.sort_type;
    for (const std::string& text : c.inserted) {
      const int index = VLIBSzListInsert(list.address(), 99, text.c_str());
      ASSERT_GE(index, 0);
      EXPECT_EQ(list->pszItem[index], text);
    }
    EXPECT_EQ(Items(list.get()), c.items);
    ExpectConsistent(list.get());
  }
}

TEST(ListSorted, AnEqualTextGoesBeforeTheEqualItem) {
  List list;
  MakeSorted(list, VLIB_SZLIST_SORT_STRCASE, {"a", "m", "z"});
  const int index = VLIBSzListPush(list.address(), "M");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Items(list.get()), (Texts{"a", "M", "m", "z"}));
}

TEST(ListSorted, SetSortsAgainAndAnswersWhereTheTextNowStands) {
  struct Case {
    int sort_type;
    int index;
    const char* text;
    int result;
    Texts items;
  };
  const Case cases[] = {
      {VLIB_SZLIST_SORT_STR, 0, "zz", 3, {"b", "c", "d", "zz"}},
      {VLIB_SZLIST_SORT_STR, 3, "a", 1, {"a", "a", "b", "c"}},  // after the equal item
      // The case-insensitive index search refuses such lists, so the answer
      // comes from where the replaced item went.
      {VLIB_SZLIST_SORT_STRCASE, 0, "ZZ", 3, {"b", "c", "d", "ZZ"}},
      {VLIB_SZLIST_SORT_STRCASE, 3, "C", 3, {"a", "b", "c", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    List list;
    MakeSorted(list, c.sort_type, {"a", "b", "c", "d"});
    EXPECT_EQ(VLIBSzListSet(list.address(), c.index, c.text), c.result);
    EXPECT_STREQ(list->pszItem[c.result], c.text);
    // Equal texts may come in either order; compare without regard to that.
    Texts items = Items(list.get());
    EXPECT_EQ(items.size(), c.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != c.items[i]) {
        EXPECT_EQ(VLIBUnicodeUTF8StrCaseCmp(items[i].c_str(), c.items[i].c_str()), 0) << i;
      }
    }
    ExpectConsistent(list.get());
  }
}

TEST(ListSorted, FindSearchesByteOrderAndRefusesCaseOrder) {
  List bytes;
  MakeSorted(bytes, VLIB_SZLIST_SORT_STR, {"a", "c", "e"});
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBSzListFind(bytes.get(), "c"), 1);
  EXPECT_EQ(VLIBSzListFind(bytes.get(), "d"), -1);
  EXPECT_EQ(VLIBErrorGet(), 0);

  List caseless;
  MakeSorted(caseless, VLIB_SZLIST_SORT_STRCASE, {"a", "c"});
  EXPECT_EQ(VLIBSzListFind(caseless.get(), "a"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

TEST(ListBSearch, AnswersTheIndexOrTheNegatedInsertionPosition) {
  List list;
  MakeSorted(list, VLIB_SZLIST_SORT_STR, {"b", "d", "f", "h"});
  struct Case {
    const char* text;
    int high;
    int low;
    int case_mode;
    int result;
  };
  const Case cases[] = {
      {"d", 3, 0, 0, 1},
      {"h", 3, 0, 0, 3},
      {"a", 3, 0, 0, -1},
      {"e", 3, 0, 0, -3},
      {"z", 3, 0, 0, -5},
      {"D", 3, 0, 0, -1},
      {"D", 3, 0, 1, 1},
      {"F", 3, 2, 1, 2},
      {"b", 3, 2, 0, -3},  // only part of the list is searched
      {"b", -1, 0, 0, -1},
      // An invalid UTF-8 text stops the case-insensitive search.
      {"\xFF", 3, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.text << " in " << c.low << ".." << c.high << " case mode " << c.case_mode);
    EXPECT_EQ(VLIBSzListBSearch(list.get(), c.high, c.low, c.text, c.case_mode), c.result);
  }
}

// A range outside the list would read past the item array.
TEST(ListBSearch, RefusesARangeOutsideTheList) {
  List list;
  MakeSorted(list, VLIB_SZLIST_SORT_STR, {"b", "d"});
  struct Case {
    int high;
    int low;
  };
  for (const Case& c : {Case{2, 0}, Case{1, -1}, Case{1000, 999}}) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBSzListBSearch(list.get(), c.high, c.low, "c", 0), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBSzListBSearch(nullptr, 0, 0, "c", 0), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// A text that the Unicode comparison cannot read counts as "less" than every
// item: the sort stays within the list and every text stays in it.
TEST(ListSorted, InvalidUtf8SortsAsLess) {
  List list;
  MakeSorted(list, VLIB_SZLIST_SORT_STRCASE, {"b", "\xFF", "a", "\xC3\x28"});
  EXPECT_EQ(list->nItem, 4);
  Texts expected = Items(list.get());
  expected[2] = "\xFE\xFE\xFE\xFE";
  const int index = VLIBSzListSet(list.address(), 2, "\xFE\xFE\xFE\xFE");
  ASSERT_GE(index, 0);
  EXPECT_STREQ(list->pszItem[index], "\xFE\xFE\xFE\xFE");
  Texts items = Items(list.get());
  std::sort(items.begin(), items.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(items, expected);
  ExpectConsistent(list.get());
}

}  // namespace
}  // namespace valt::test
