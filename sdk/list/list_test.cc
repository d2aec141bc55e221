// Tests of the unsorted string list: allocation, adding, removing, replacing,
// searching and growth, with byte counts taken from this machine's layout.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/list.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/list/list_test_util.h"
#include "tests/support/little_memory.h"

namespace valt::test {
namespace {

using Texts = std::vector<std::string>;

// Requests below 512, zero and negative included, are raised to 512, while larger ones are kept
// exactly. Every byte but the header starts free.
TEST(ListAlloc, RaisesTheSizeTo512AndStartsEmpty) {
  struct Case {
    int requested;
    int total;
  };
  const Case cases[] = {{0, 512}, {-7, 512}, {100, 512}, {512, 512}, {513, 513}, {4096, 4096}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    List list(c.requested);
    ASSERT_NE(list.get(), nullptr);
    EXPECT_EQ(list->cbTotal, c.total);
    EXPECT_EQ(list->nItem, 0);
    EXPECT_EQ(list->cbFree, c.total - kListHeader);  // 488 bytes on the device
    EXPECT_EQ(list->fSortType, 0);
    EXPECT_EQ(list->pszStrStart, ListEnd(list.get()));
    ExpectConsistent(list.get());
  }
}

TEST(ListInsert, CostsTheTextWithItsNulAndOneItemPerNewItem) {
  struct Case {
    int index;
    const char* text;
    int result;
    int cost;
    Texts items;
  };
  // The cost is the text with its NUL plus one slot per item made, so an empty text costs 1 byte
  // and a slot.
  const Case cases[] = {
      {0, "", 0, 1 + kListItem, {""}},
      {0, "abc", 0, 4 + kListItem, {"abc"}},
      // Beyond the end: three empty gap items, then the text.
      {3, "x", 3, 2 + 4 * kListItem, {"", "", "", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    List list;
    const int free_before = list->cbFree;
    EXPECT_EQ(VLIBSzListInsert(list.address(), c.index, c.text), c.result);
    EXPECT_EQ(free_before - list->cbFree, c.cost);
    EXPECT_EQ(Items(list.get()), c.items);
    ExpectConsistent(list.get());
  }
}

// Item 0 is "a"; inserting at 3 fills items 1 and 2 with gap items.
TEST(ListInsert, GapItemsShareTheBlocksEmptyText) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  ASSERT_EQ(VLIBSzListInsert(list.address(), 3, "b"), 3);
  EXPECT_EQ(list->pszItem[1], list->pszEmpty);
  EXPECT_EQ(list->pszItem[2], list->pszEmpty);
  EXPECT_STREQ(SzVLIBSzListGet(list.get(), 2), "");
  // The first text stored ends on the last byte: its NUL is the empty text.
  EXPECT_EQ(list->pszItem[0] + 1, list->pszEmpty);
}

// Traced: a, b; m at 1 gives a, m, b; z in front gives z, a, m, b. Index 4 equals the count, so
// "end" is appended.
TEST(ListInsert, PlacesTextsWhereAsked) {
  List list;
  EXPECT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  EXPECT_EQ(VLIBSzListPush(list.address(), "b"), 1);
  EXPECT_EQ(VLIBSzListInsert(list.address(), 1, "m"), 1);
  EXPECT_EQ(VLIBSzListPushFront(list.address(), "z"), 0);
  EXPECT_EQ(VLIBSzListInsert(list.address(), 4, "end"), 4);
  EXPECT_EQ(Items(list.get()), (Texts{"z", "a", "m", "b", "end"}));
  ExpectConsistent(list.get());
}

// Each refusal answers -1, sets ERR_BAD_PARAMETER and names the unit that refused, and the list
// keeps its one item.
TEST(ListChange, InsertAndSetRefuseBadArgumentsAndKeepTheList) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "keep"), 0);
  PVLIBSZLIST null_list = nullptr;
  using Change = int (*)(PVLIBSZLIST*, int, const char*);
  struct Case {
    const char* name;
    Change change;
    const char* unit;
    PVLIBSZLIST* address;
    int index;
    const char* text;
  };
  const Case cases[] = {
      {"insert: null text", VLIBSzListInsert, "list_insert", list.address(), 0, nullptr},
      {"insert: negative index", VLIBSzListInsert, "list_insert", list.address(), -1, "x"},
      {"insert: null address", VLIBSzListInsert, "list_insert", nullptr, 0, "x"},
      {"insert: null list", VLIBSzListInsert, "list_insert", &null_list, 0, "x"},
      {"set: null text", VLIBSzListSet, "list_set", list.address(), 0, nullptr},
      {"set: index at the end", VLIBSzListSet, "list_set", list.address(), 1, "x"},
      {"set: negative index", VLIBSzListSet, "list_set", list.address(), -1, "x"},
      {"set: null address", VLIBSzListSet, "list_set", nullptr, 0, "x"},
      {"set: null list", VLIBSzListSet, "list_set", &null_list, 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(c.change(c.address, c.index, c.text), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(VLIBErrorFileGet(), c.unit);
  }
  VLIBErrorSet(0);
  // Push checks the list address itself before Insert runs.
  EXPECT_EQ(VLIBSzListPush(nullptr, "x"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(Items(list.get()), Texts{"keep"});
}

// An index whose gap could not be represented in the block fails like a
// failed growth instead of overflowing the byte count.
TEST(ListInsert, RefusesAGapTooLargeForAnyBlock) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "keep"), 0);
  VLIBSZLIST* before = list.get();
  // Each index asks for room beyond INT_MAX bytes, so growth fails before any allocation and the
  // caller's block is kept.
  for (int index : {INT_MAX, INT_MAX / 2, INT_MAX / kListItem}) {
    SCOPED_TRACE(index);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBSzListInsert(list.address(), index, "x"), -1);
    EXPECT_EQ(VLIBErrorGet(), ERR_OUT_OF_MEMORY);
  }
  EXPECT_EQ(list.get(), before);
  EXPECT_EQ(Items(list.get()), Texts{"keep"});
  ExpectConsistent(list.get());
}

// Item 0 is a gap item made by inserting at 1. The 40-byte texts then fill the 512-byte block
// until the next one would not fit, and one is removed so that its bytes are dead.
TEST(ListGrowth, DoublesKeepsOrderAndDropsRemovedTexts) {
  List list;
  ASSERT_EQ(VLIBSzListInsert(list.address(), 1, "gap before"), 1);
  const std::string text(40, 't');
  // Fill the 512-byte block as far as it goes without growing.
  while (list->cbFree >= static_cast<int>(text.size()) + 1 + kListItem) {
    const int index = list->nItem;
    // The number replaces three characters, so for indexes below 1000 the text is no longer than
    // text itself, and the loop's check covers each push.
    const std::string numbered = std::to_string(index) + text.substr(3);
    ASSERT_EQ(VLIBSzListPush(list.address(), numbered.c_str()), index);
  }
  ASSERT_EQ(list->cbTotal, 512);
  ASSERT_NE(SzVLIBSzListRemove(list.get(), 2), nullptr);
  const Texts before = Items(list.get());
  const VLIBSZLIST* old_block = list.get();
  int live_bytes = 0;
  // Starts at 1 because the gap item at 0 costs no text bytes.
  for (int i = 1; i < list->nItem; ++i)
    live_bytes += static_cast<int>(std::strlen(list->pszItem[i])) + 1;

  // The loop stopped because this push no longer fits, so it grows the block; twice 512 already
  // holds it.
  ASSERT_EQ(VLIBSzListPush(list.address(), text.c_str()), static_cast<int>(before.size()));
  EXPECT_NE(list.get(), old_block);  // the caller's pointer holds the new block
  EXPECT_EQ(list->cbTotal, 1024);
  Texts expected = before;
  expected.push_back(text);
  EXPECT_EQ(Items(list.get()), expected);
  // The removed text is gone: only live texts are in the text area.
  EXPECT_EQ(TextBytes(list.get()), live_bytes + static_cast<int>(text.size()) + 1);
  EXPECT_EQ(list->pszItem[0], list->pszEmpty);
  ExpectConsistent(list.get());
}

// 3001 bytes plus the header and a slot exceed both 1024 and 2048, so the doubling stops at 4096.
TEST(ListGrowth, ATextLargerThanTwiceTheBlockGrowsUntilItFits) {
  List list;
  const std::string text(3000, 'x');
  ASSERT_EQ(VLIBSzListPush(list.address(), text.c_str()), 0);
  EXPECT_EQ(list->cbTotal, 4096);
  EXPECT_EQ(Items(list.get()), Texts{text});
  ExpectConsistent(list.get());
}

// A text that lies in the list itself is copied before the old block goes.
TEST(ListGrowth, AddsATextTakenFromTheListItself) {
  List list;
  const std::string first(100, 'f');
  ASSERT_EQ(VLIBSzListPush(list.address(), first.c_str()), 0);
  // Each push passes a pointer into the list's own block. The push that grows the block copies
  // that text before the old block is freed.
  for (int i = 1; i < 20; ++i) ASSERT_EQ(VLIBSzListPush(list.address(), list->pszItem[0]), i);
  ASSERT_GT(list->cbTotal, 512);
  for (int i = 0; i < list->nItem; ++i) EXPECT_EQ(list->pszItem[i], first);

  const int total = list->cbTotal;
  // Pushes in front until the block grows again, each time with item 3's text as the source.
  while (list->cbTotal == total)
    ASSERT_GE(VLIBSzListPushFront(list.address(), list->pszItem[3]), 0);
  const std::string longer(200, 'l');
  // The 200-byte text is longer than item 1's 100 bytes, so it is stored anew.
  ASSERT_EQ(VLIBSzListSet(list.address(), 1, longer.c_str()), 1);
  const int grown = list->cbTotal;
  // Each pass sets item 0 to item 1's text, then sets item 1 to a longer text and back. The longer
  // one needs fresh bytes every pass and the shorter one fits in place, so the passes use up the
  // free room until the block grows.
  while (list->cbTotal == grown) {
    ASSERT_EQ(VLIBSzListSet(list.address(), 0, list->pszItem[1]), 0);
    ASSERT_EQ(VLIBSzListSet(list.address(), 1, (longer + "+").c_str()), 1);
    ASSERT_EQ(VLIBSzListSet(list.address(), 1, longer.c_str()), 1);
  }
  // Item 2 was never set and keeps the first text through every copy.
  EXPECT_EQ(list->pszItem[0], longer);
  EXPECT_EQ(list->pszItem[2], first);
  ExpectConsistent(list.get());
}

// The items are one, removed, a gap and three. Removing item 1 leaves one, gap, three, and the
// expansion to 1024 drops "removed".
TEST(ListExpand, DoublesAndCompacts) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "one"), 0);
  ASSERT_EQ(VLIBSzListPush(list.address(), "removed"), 1);
  ASSERT_EQ(VLIBSzListInsert(list.address(), 3, "three"), 3);
  ASSERT_NE(SzVLIBSzListRemove(list.get(), 1), nullptr);
  PVLIBSZLIST expanded = VLIBSzListExpand(list.get());
  *list.address() = expanded;
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(expanded->cbTotal, 1024);
  EXPECT_EQ(Items(expanded), (Texts{"one", "", "three"}));
  EXPECT_EQ(expanded->pszItem[1], expanded->pszEmpty);
  EXPECT_EQ(TextBytes(expanded), 4 + 6);  // "removed" stayed behind
  ExpectConsistent(expanded);

  VLIBErrorSet(0);
  EXPECT_EQ(VLIBSzListExpand(nullptr), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// Growth that the memory cannot hold fails with the out-of-memory error and
// leaves the list as it was, in the caller's pointer.
TEST(ListGrowth, AFailedAllocationLeavesTheListAsItWas) {
  // A 40 MiB block, mapped but never touched, and a text as long as its free
  // room: growing asks for twice the block, more than the child may have.
  List list(40 << 20);
  ASSERT_NE(list.get(), nullptr);
  // The items are a, a gap and b, which is the layout unchanged() checks.
  ASSERT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  ASSERT_EQ(VLIBSzListInsert(list.address(), 2, "b"), 2);
  // The text alone fills the free room, so with its NUL and slot the push must grow. The set must
  // grow too, because item 0 holds a one-byte text.
  const std::string text(static_cast<size_t>(list->cbFree), 't');
  VLIBSZLIST* const before = list.get();
  const int free_before = list->cbFree;
  // Checked without allocating: the child has no memory to spare.
  const auto unchanged = [&] {
    return list.get() == before && list->cbFree == free_before && list->nItem == 3 &&
           std::strcmp(list->pszItem[0], "a") == 0 && list->pszItem[1] == list->pszEmpty &&
           std::strcmp(list->pszItem[2], "b") == 0;
  };
  // Each step answers its own code, so a failure shows which call misbehaved. Push, set and expand
  // must each fail as out of memory and leave the list in place.
  EXPECT_EQ(WithLittleMemory([&] {
              VLIBErrorSet(0);
              if (VLIBSzListPush(list.address(), text.c_str()) != -1) return 1;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY || !unchanged()) return 2;
              VLIBErrorSet(0);
              if (VLIBSzListSet(list.address(), 0, text.c_str()) != -1) return 3;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY || !unchanged()) return 4;
              VLIBErrorSet(0);
              if (VLIBSzListExpand(list.get()) != nullptr) return 5;
              if (VLIBErrorGet() != ERR_OUT_OF_MEMORY || !unchanged()) return 6;
              return 0;
            }),
            0);
}

// Removed texts stay readable: the three removals return only their slots, and the text bytes stay
// counted.
TEST(ListRemove, ReturnsTheTextWhichStaysInTheBlock) {
  List list;
  for (const char* text : {"a", "b", "c", "d"}) ASSERT_GE(VLIBSzListPush(list.address(), text), 0);
  const int free_before = list->cbFree;
  const int text_bytes = TextBytes(list.get());
  EXPECT_STREQ(SzVLIBSzListRemove(list.get(), 1), "b");
  EXPECT_STREQ(SzVLIBSzListRemoveHead(list.get()), "a");
  EXPECT_STREQ(SzVLIBSzListPop(list.get()), "d");
  EXPECT_EQ(Items(list.get()), Texts{"c"});
  EXPECT_EQ(list->cbFree, free_before + 3 * kListItem);  // only the items come back
  EXPECT_EQ(TextBytes(list.get()), text_bytes);
  ExpectConsistent(list.get());
}

// Pop and head ignore the index. On an empty or null list, pop passes index -1 to the shared
// removal.
TEST(ListRemove, RefusesAnIndexOutsideTheList) {
  List list;
  List empty;
  ASSERT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  struct Case {
    const char* name;
    const char* (*remove)(VLIBSZLIST*, int);
    VLIBSZLIST* list;
    int index;
  };
  const auto remove = [](VLIBSZLIST* l, int i) { return SzVLIBSzListRemove(l, i); };
  const auto pop = [](VLIBSZLIST* l, int) { return SzVLIBSzListPop(l); };
  const auto head = [](VLIBSZLIST* l, int) { return SzVLIBSzListRemoveHead(l); };
  const Case cases[] = {
      {"pop of an empty list", pop, empty.get(), 0},
      {"head of an empty list", head, empty.get(), 0},
      {"pop of null", pop, nullptr, 0},
      {"index at the end", remove, list.get(), 1},
      {"negative index", remove, list.get(), -1},
      {"null list", remove, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(c.remove(c.list, c.index), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  EXPECT_EQ(Items(list.get()), Texts{"a"});
}

// After everything is removed, the whole block but the header is free again, and a push stores
// into it.
TEST(ListRemoveAll, EmptiesTheBlockForReuse) {
  List list;
  for (const char* text : {"a", "bb", "ccc"}) ASSERT_GE(VLIBSzListPush(list.address(), text), 0);
  VLIBSzListRemoveAll(list.get());
  EXPECT_EQ(list->nItem, 0);
  EXPECT_EQ(list->cbFree, list->cbTotal - kListHeader);
  EXPECT_EQ(list->pszStrStart, ListEnd(list.get()));
  ExpectConsistent(list.get());
  ASSERT_EQ(VLIBSzListPush(list.address(), "x"), 0);
  EXPECT_EQ(Items(list.get()), Texts{"x"});
  // A null list must simply return.
  VLIBSzListRemoveAll(nullptr);
}

TEST(ListGet, RefusesAnIndexOutsideTheList) {
  List list;
  ASSERT_EQ(VLIBSzListPush(list.address(), "a"), 0);
  EXPECT_STREQ(SzVLIBSzListGet(list.get(), 0), "a");
  // INT_MAX checks that the upper bound is compared, not only the sign.
  for (int index : {-1, 1, INT_MAX}) {
    VLIBErrorSet(0);
    EXPECT_EQ(SzVLIBSzListGet(list.get(), index), nullptr);
    EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  }
  VLIBErrorSet(0);
  EXPECT_EQ(SzVLIBSzListGet(nullptr, 0), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

// Item 1 holds "abc". Texts of up to three bytes overwrite it in place at no cost. Longer ones
// cost only their bytes and NUL (for example, "abcd" costs 5) and get a new pointer.
TEST(ListSet, ReplacesInPlaceWhenTheTextFits) {
  struct Case {
    const char* text;
    int cost;
  };
  const Case cases[] = {{"abc", 0}, {"ab", 0}, {"", 0}, {"abcd", 5}, {"abcdefgh", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    List list;
    ASSERT_EQ(VLIBSzListPush(list.address(), "x"), 0);
    ASSERT_EQ(VLIBSzListPush(list.address(), "abc"), 1);
    const int free_before = list->cbFree;
    const char* old_text = list->pszItem[1];
    EXPECT_EQ(VLIBSzListSet(list.address(), 1, c.text), 1);
    EXPECT_EQ(free_before - list->cbFree, c.cost);
    EXPECT_EQ(list->pszItem[1] == old_text, c.cost == 0);
    EXPECT_EQ(Items(list.get()), (Texts{"x", c.text}));
    ExpectConsistent(list.get());
  }
}

// Gap items read as "" but are skipped, so "" is found only at item 3 and never in a list of gap
// items alone. Duplicates answer the first one.
TEST(ListFind, ScansUnsortedListsSkippingGapItems) {
  List gaps;
  ASSERT_EQ(VLIBSzListPush(gaps.address(), "a"), 0);
  ASSERT_EQ(VLIBSzListInsert(gaps.address(), 3, ""), 3);  // two gap items and a real ""
  List only_gaps;
  ASSERT_EQ(VLIBSzListInsert(only_gaps.address(), 2, "x"), 2);
  // Popping "x" leaves two gap items.
  ASSERT_STREQ(SzVLIBSzListPop(only_gaps.get()), "x");
  List words;
  for (const char* text : {"b", "a", "b"}) ASSERT_GE(VLIBSzListPush(words.address(), text), 0);
  struct Case {
    const char* name;
    VLIBSZLIST* list;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {"only gap items", only_gaps.get(), "", -1},
      {"a real empty text after gaps", gaps.get(), "", 3},
      {"first of two", words.get(), "b", 0},
      {"second", words.get(), "a", 1},
      {"absent", words.get(), "c", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VLIBErrorSet(0);
    EXPECT_EQ(VLIBSzListFind(c.list, c.text), c.result);
    EXPECT_EQ(VLIBErrorGet(), 0);  // not finding is no error
  }
  // The loop left the error at 0, so this checks that a null list sets it.
  EXPECT_EQ(VLIBSzListFind(nullptr, "a"), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBSzListFind(words.get(), nullptr), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_BAD_PARAMETER);
}

}  // namespace
}  // namespace valt::test
