// The packed form of a list: the same bytes on every machine.
#include <cstdlib>
#include <cstring>

#include "internal/fail.h"
#include "list/list_block.h"
#include "list/list_packed.h"

namespace {
constexpr const char* kUnit = "list_db_pack";
}

extern "C" VALT_API void* VALTListDBPack(const VLIBSZLIST* pList, int cbSize) noexcept {
  using namespace valt::list;
  if (pList == nullptr || cbSize == 0) return valt::FailNull(ERR_BAD_PARAMETER, kUnit, __LINE__);
  // The copy is the whole list: a smaller size would cut items or texts off,
  // a larger one would read past the block.
  const char* base = reinterpret_cast<const char*>(pList);
  const char* end = BlockEnd(pList);
  const char* items_end = reinterpret_cast<const char*>(&pList->pszItem[pList->nItem]);
  if (cbSize != pList->cbTotal || pList->nItem < 0 || pList->pszStrStart < items_end ||
      pList->pszStrStart > end) {
    return valt::FailNull(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  auto* packed = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(cbSize)));
  if (packed == nullptr) return valt::FailNull(ERR_OUT_OF_MEMORY, kUnit, __LINE__);

  // Texts keep their offsets (they are stored from the block's end); only the
  // header and the item array shrink to 32-bit words, so the gap widens.
  const auto text_bytes = static_cast<uint32_t>(end - pList->pszStrStart);
  const uint32_t text_start = static_cast<uint32_t>(cbSize) - text_bytes;
  const auto item_count = static_cast<uint32_t>(pList->nItem);
  PutWord(packed, kPackedTotal, static_cast<uint32_t>(cbSize));
  PutWord(packed, kPackedItemCount, item_count);
  PutWord(packed, kPackedFree, text_start - kPackedHeaderSize - kPackedItemSize * item_count);
  PutWord(packed, kPackedSortType, static_cast<uint32_t>(pList->fSortType));
  PutWord(packed, kPackedStrStart, text_start);
  PutWord(packed, kPackedEmpty, static_cast<uint32_t>(cbSize) - 1);
  for (uint32_t i = 0; i < item_count; ++i) {
    PutWord(packed, kPackedHeaderSize + kPackedItemSize * i,
            static_cast<uint32_t>(pList->pszItem[i] - base));
  }
  std::memcpy(packed + text_start, pList->pszStrStart, text_bytes);
  return packed;
}
