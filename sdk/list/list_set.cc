// Replacing the text of one item.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"

namespace {

constexpr const char* kUnit = "list_set";

bool ListCompareStr(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

// An error of the comparison (-2) sorts as "less".
bool ListCompareStrCase(const char* a, const char* b) {
  return valt::list::Utf8CaseCompare(a, b) < 0;
}

}  // namespace

extern "C" VALT_API int VLIBSzListSet(PVLIBSZLIST* ppList, int index, const char* szText) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (ppList == nullptr || *ppList == nullptr || szText == nullptr || index < 0 ||
        index >= (*ppList)->nItem) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    VLIBSZLIST* list = *ppList;
    char* old_text = list->pszItem[index];
    const size_t length = std::strlen(szText);
    char* text = old_text;
    if (length <= std::strlen(old_text)) {
      std::memmove(old_text, szText, length + 1);
    } else {
      const int64_t need = static_cast<int64_t>(length) + 1;
      VLIBSZLIST* target = list;
      if (list->cbFree < need) {
        target = valt::list::GrowCopy(list, need);
        if (target == nullptr) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
      }
      // The text may point into the old block, which is released only after the copy.
      text = valt::list::StoreText(target, szText, length);
      if (target != list) {
        std::free(list);
        *ppList = list = target;
      }
      list->pszItem[index] = text;
      list->cbFree -= static_cast<int>(need);
    }
    if (list->fSortType != VLIB_SZLIST_SORT_STR && list->fSortType != VLIB_SZLIST_SORT_STRCASE) {
      return index;
    }
    // A stable merge sort stays within the array even when the comparison is
    // inconsistent (an error counts as "less" both ways).
    char** items = list->pszItem;
    std::stable_sort(items, items + list->nItem,
                     list->fSortType == VLIB_SZLIST_SORT_STR ? ListCompareStr : ListCompareStrCase);
    // The item is found by its address, so the answer is exact for either order
    // and among equal texts.
    return static_cast<int>(std::find(items, items + list->nItem, text) - items);
  });
}
