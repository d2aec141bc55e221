// A list made from its packed form. The packed block comes from a cache file,
// so it is checked whole before anything is built from it.
#include <climits>
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"
#include "list/list_packed.h"

namespace {

constexpr const char* kUnit = "list_db_unpack";

using namespace valt::list;

// True when the header, the item offsets and the texts are consistent: every
// item is the empty text at the last byte or starts in the text area, and the
// last byte is NUL, so every text ends inside the block.
bool IsWellFormed(const unsigned char* packed, uint32_t size) {
  if (size < static_cast<uint32_t>(kMinSize) || size > INT_MAX) return false;
  const uint32_t total = GetWord(packed, kPackedTotal);
  const uint32_t count = GetWord(packed, kPackedItemCount);
  const uint32_t text_start = GetWord(packed, kPackedStrStart);
  if (total != size || count > (size - kPackedHeaderSize) / kPackedItemSize) return false;
  const uint32_t items_end = kPackedHeaderSize + kPackedItemSize * count;
  if (items_end >= size || text_start < items_end || text_start > size) return false;
  if (GetWord(packed, kPackedFree) != text_start - items_end) return false;
  if (GetWord(packed, kPackedEmpty) != size - 1 || packed[size - 1] != '\0') return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = GetWord(packed, kPackedHeaderSize + kPackedItemSize * i);
    if (offset != size - 1 && (offset < text_start || offset >= size)) return false;
  }
  return true;
}

}  // namespace

extern "C" VALT_API PVLIBSZLIST VALTListDBUnpack(const void* pPacked, int cbSize) noexcept {
  return valt::Guarded(kUnit, static_cast<VLIBSZLIST*>(nullptr), [&] {
    if (pPacked == nullptr || cbSize <= 0) {
      return valt::FailNull<VLIBSZLIST>(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    const auto* packed = static_cast<const unsigned char*>(pPacked);
    const auto size = static_cast<uint32_t>(cbSize);
    if (!IsWellFormed(packed, size))
      return valt::FailNull<VLIBSZLIST>(ERR_BAD_FORMAT, kUnit, __LINE__);

    const auto count = static_cast<int>(GetWord(packed, kPackedItemCount));
    const uint32_t text_start = GetWord(packed, kPackedStrStart);
    const uint32_t text_bytes = size - text_start;
    // This machine's items may be wider than the packed ones: the block doubles
    // until they fit, as it would have grown here. Texts keep their distance
    // from the block's end.
    const int64_t used = kHeaderSize + static_cast<int64_t>(kItemSize) * count + text_bytes;
    int64_t native_size = size;
    while (native_size < used + 1) native_size *= 2;
    if (native_size > INT_MAX)
      return valt::FailNull<VLIBSZLIST>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    VLIBSZLIST* list = NewBlock(native_size, static_cast<int>(GetWord(packed, kPackedSortType)));
    if (list == nullptr) return valt::FailNull<VLIBSZLIST>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);

    char* end = BlockEnd(list);
    std::memcpy(end - text_bytes, packed + text_start, text_bytes);
    list->pszStrStart = end - text_bytes;
    list->nItem = count;
    for (int i = 0; i < count; ++i) {
      const uint32_t offset =
          GetWord(packed, kPackedHeaderSize + kPackedItemSize * static_cast<uint32_t>(i));
      list->pszItem[i] = end - (size - offset);
    }
    list->cbFree =
        static_cast<int>(list->pszStrStart - reinterpret_cast<char*>(&list->pszItem[count]));
    return list;
  });
}
