// Adding a text: insert, push, push-front.
#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"

namespace {

constexpr const char* kUnit = "list_insert";

// Sorted lists ignore index and take the search's place, so an equal text goes before its equal.
// The cost is the text with its NUL plus one slot per new item: index 3 in an empty list makes
// four items, three of them gaps.
int Insert(PVLIBSZLIST* ppList, int index, const char* szText) {
  if (ppList == nullptr || *ppList == nullptr || szText == nullptr || index < 0) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  VLIBSZLIST* list = *ppList;
  if (list->fSortType == VLIB_SZLIST_SORT_STR || list->fSortType == VLIB_SZLIST_SORT_STRCASE) {
    // A sorted list chooses the place itself; the text goes before an equal one.
    const int found = VLIBSzListBSearch(list, list->nItem - 1, 0, szText,
                                        list->fSortType == VLIB_SZLIST_SORT_STRCASE ? 1 : 0);
    index = found >= 0 ? found : -found - 1;
  }
  const size_t length = std::strlen(szText);
  // Kept in 64 bits so that an index near INT_MAX cannot overflow; GrowCopy then passes INT_MAX
  // and the insert fails as out of memory.
  const int64_t new_items = index < list->nItem ? 1 : static_cast<int64_t>(index) - list->nItem + 1;
  const int64_t need = static_cast<int64_t>(length) + 1 + valt::list::kItemSize * new_items;

  VLIBSZLIST* target = list;
  if (list->cbFree < need) {
    target = valt::list::GrowCopy(list, need);
    if (target == nullptr) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
  }
  // The text may point into the old block, which is released only after the copy.
  char* copy = valt::list::StoreText(target, szText, length);
  if (target != list) {
    std::free(list);
    *ppList = target;
  }

  // Uses memmove because the source and target slots overlap when the later items shift up by one.
  if (index < target->nItem) {
    std::memmove(&target->pszItem[index + 1], &target->pszItem[index],
                 sizeof(char*) * static_cast<size_t>(target->nItem - index));
    ++target->nItem;
  } else {
    // Slots between the old end and index become gap items that share the block's empty text.
    for (int i = target->nItem; i < index; ++i) target->pszItem[i] = target->pszEmpty;
    target->nItem = index + 1;
  }
  target->pszItem[index] = copy;
  target->cbFree -= static_cast<int>(need);
  return index;
}

}  // namespace

extern "C" {

VALT_API int VLIBSzListInsert(PVLIBSZLIST* ppList, int index, const char* szText) noexcept {
  return valt::Guarded(kUnit, -1, [&] { return Insert(ppList, index, szText); });
}

// Push appends at the current end; on sorted lists Insert chooses the place anyway.
VALT_API int VLIBSzListPush(PVLIBSZLIST* ppList, const char* szText) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (ppList == nullptr || *ppList == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    return Insert(ppList, (*ppList)->nItem, szText);
  });
}

VALT_API int VLIBSzListPushFront(PVLIBSZLIST* ppList, const char* szText) noexcept {
  return valt::Guarded(kUnit, -1, [&] { return Insert(ppList, 0, szText); });
}

}  // extern "C"
