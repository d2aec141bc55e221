// Helpers of the list tests: ownership, layout constants of this machine's
// blocks, the items as strings and the block's size invariant.
#ifndef VALT_SDK_LIST_LIST_TEST_UTIL_H_
#define VALT_SDK_LIST_LIST_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <valt/list.h>

#include <cstddef>
#include <string>
#include <vector>

namespace valt::test {

inline constexpr int kListHeader = static_cast<int>(offsetof(VLIBSZLIST, pszItem));
inline constexpr int kListItem = static_cast<int>(sizeof(char*));

// Owns a list; address() is what the growing functions take.
class List {
 public:
  explicit List(int size = 0) : list_(PslVLIBSzListAlloc(size)) {}
  explicit List(PVLIBSZLIST list) : list_(list) {}
  ~List() { VLIBSzListFree(list_); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  VLIBSZLIST* operator->() const { return list_; }
  VLIBSZLIST* get() const { return list_; }
  PVLIBSZLIST* address() { return &list_; }

 private:
  PVLIBSZLIST list_;
};

inline const char* ListEnd(const VLIBSZLIST* list) {
  return reinterpret_cast<const char*>(list) + list->cbTotal;
}

inline std::vector<std::string> Items(const VLIBSZLIST* list) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(list->nItem));
  for (int i = 0; i < list->nItem; ++i) items.emplace_back(list->pszItem[i]);
  return items;
}

// Bytes of text area in use, texts of removed items included.
inline int TextBytes(const VLIBSZLIST* list) {
  return static_cast<int>(ListEnd(list) - list->pszStrStart);
}

// The block accounts for every byte, its last byte is the NUL of the empty
// text, and every item points into the text area or at that NUL.
inline void ExpectConsistent(const VLIBSZLIST* list) {
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(kListHeader + kListItem * list->nItem + list->cbFree + TextBytes(list), list->cbTotal);
  EXPECT_EQ(list->pszEmpty, ListEnd(list) - 1);
  EXPECT_EQ(*list->pszEmpty, '\0');
  for (int i = 0; i < list->nItem; ++i) {
    EXPECT_TRUE(list->pszItem[i] == list->pszEmpty ||
                (list->pszItem[i] >= list->pszStrStart && list->pszItem[i] < ListEnd(list)))
        << "item " << i;
  }
}

}  // namespace valt::test

#endif  // VALT_SDK_LIST_LIST_TEST_UTIL_H_
