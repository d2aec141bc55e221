// Replacing a full block by a larger one.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"

namespace valt::list {

// Measures the live bytes first: the header, one slot per item and each text with its NUL. Gap
// items that point at pszEmpty cost nothing, and removed texts are not in the item array, so the
// copy leaves them behind.
VLIBSZLIST* GrowCopy(const VLIBSZLIST* list, int64_t min_free) {
  // Measure first: items of a list read back from storage may share a text,
  // and each gets its own copy here.
  int64_t used = kHeaderSize + static_cast<int64_t>(kItemSize) * list->nItem;
  for (int i = 0; i < list->nItem; ++i) {
    if (list->pszItem[i] != list->pszEmpty)
      used += static_cast<int64_t>(std::strlen(list->pszItem[i])) + 1;
  }
  // Doubles from twice the old size until min_free fits beside the used bytes. For example, a
  // 3000-byte text for a 512-byte block passes 1024 and 2048 and stops at 4096.
  int64_t size = 2 * static_cast<int64_t>(list->cbTotal);
  while (size - used < min_free || size < used + 1) size *= 2;
  if (size > INT_MAX) return nullptr;

  VLIBSZLIST* grown = NewBlock(size, list->fSortType);
  if (grown == nullptr) return nullptr;
  for (int i = 0; i < list->nItem; ++i) {
    const char* text = list->pszItem[i];
    grown->pszItem[i] =
        text == list->pszEmpty ? grown->pszEmpty : StoreText(grown, text, std::strlen(text));
  }
  grown->nItem = list->nItem;
  grown->cbFree =
      static_cast<int>(grown->pszStrStart - reinterpret_cast<char*>(&grown->pszItem[grown->nItem]));
  return grown;
}

}  // namespace valt::list

namespace {
constexpr const char* kUnit = "list_expand";
}

extern "C" VALT_API PVLIBSZLIST VLIBSzListExpand(PVLIBSZLIST pList) noexcept {
  return valt::Guarded(kUnit, static_cast<VLIBSZLIST*>(nullptr), [&] {
    if (pList == nullptr) return valt::FailNull<VLIBSZLIST>(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // The old block is freed only once the copy exists. On failure the caller's block stays valid;
    // on success the caller must drop its old pointer.
    VLIBSZLIST* grown = valt::list::GrowCopy(pList, 0);
    if (grown == nullptr) return valt::FailNull<VLIBSZLIST>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    std::free(pList);
    return grown;
  });
}
