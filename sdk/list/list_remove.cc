// Removing items: remove, remove-head, pop, remove-all. Texts stay in the
// block until it is expanded.
#include <cstring>

#include "internal/fail.h"
#include "list/list_block.h"

namespace {

constexpr const char* kUnit = "list_remove";

// Shifts the later items down and answers the removed text, which still lies in the block. Only
// the slot returns to cbFree; the text bytes come back only when the block is copied on growth.
const char* Remove(VLIBSZLIST* list, int index) {
  if (list == nullptr || index < 0 || index >= list->nItem) {
    return valt::FailNull<const char>(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  const char* text = list->pszItem[index];
  std::memmove(&list->pszItem[index], &list->pszItem[index + 1],
               sizeof(char*) * static_cast<size_t>(list->nItem - index - 1));
  --list->nItem;
  list->cbFree += valt::list::kItemSize;
  return text;
}

}  // namespace

extern "C" {

VALT_API const char* SzVLIBSzListRemove(PVLIBSZLIST pList, int index) noexcept {
  return Remove(pList, index);
}

VALT_API const char* SzVLIBSzListRemoveHead(PVLIBSZLIST pList) noexcept { return Remove(pList, 0); }

// A null list gives index -1, and so does an empty one, so Remove reports the bad parameter in
// both cases.
VALT_API const char* SzVLIBSzListPop(PVLIBSZLIST pList) noexcept {
  return Remove(pList, pList == nullptr ? -1 : pList->nItem - 1);
}

// Resets the text area to the block's end so that every text byte is reused. A null list is
// ignored.
VALT_API void VLIBSzListRemoveAll(PVLIBSZLIST pList) noexcept {
  if (pList == nullptr) return;
  pList->nItem = 0;
  pList->pszStrStart = valt::list::BlockEnd(pList);
  pList->cbFree = pList->cbTotal - valt::list::kHeaderSize;
}

}  // extern "C"
