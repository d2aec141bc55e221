// Making and releasing list blocks.
#include <cstdlib>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"

namespace valt::list {

// Lays the block out with the header and item array growing up from the start and texts growing
// down from the end, so cbFree starts as everything past the header; for 512 bytes that is 512 -
// kHeaderSize.
VLIBSZLIST* NewBlock(int64_t size, int sort_type) {
  auto* list = static_cast<VLIBSZLIST*>(std::malloc(static_cast<size_t>(size)));
  if (list == nullptr) return nullptr;
  list->cbTotal = static_cast<int>(size);
  list->nItem = 0;
  list->cbFree = static_cast<int>(size) - kHeaderSize;
  list->fSortType = sort_type;
  list->pszStrStart = BlockEnd(list);
  // The last byte is a NUL that empty items point at; a first stored text ends on this same byte.
  list->pszEmpty = BlockEnd(list) - 1;
  *list->pszEmpty = '\0';
  return list;
}

char* StoreText(VLIBSZLIST* list, const char* text, size_t length) {
  // The copy sits just below the lowest stored text, one extra byte for its NUL.
  char* copy = list->pszStrStart - length - 1;
  std::memmove(copy, text, length);  // the text may lie in this very block
  copy[length] = '\0';
  list->pszStrStart = copy;
  return copy;
}

}  // namespace valt::list

namespace {
constexpr const char* kUnit = "list_alloc";
}

extern "C" {

VALT_API PVLIBSZLIST PslVLIBSzListAlloc(int cbSize) noexcept {
  return valt::Guarded(kUnit, static_cast<VLIBSZLIST*>(nullptr), [&] {
    // Any request below kMinSize, zero or negative included, gets a 512-byte block.
    const int size = cbSize < valt::list::kMinSize ? valt::list::kMinSize : cbSize;
    VLIBSZLIST* list = valt::list::NewBlock(size, VLIB_SZLIST_UNSORTED);
    if (list == nullptr) return valt::FailNull<VLIBSZLIST>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    return list;
  });
}

VALT_API void VLIBSzListFree(PVLIBSZLIST pList) noexcept { std::free(pList); }

}  // extern "C"
