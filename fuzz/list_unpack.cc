// Fuzz target: arbitrary bytes as a packed list read from a cache file. An
// accepted block must give a list whose every item can be read, that can be
// changed and grown, and that packs back to the same items.
#include <valt/list.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> Items(const VLIBSZLIST* list) {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(list->nItem));
  for (int i = 0; i < list->nItem; ++i) items.emplace_back(list->pszItem[i]);
  return items;
}

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Word(const uint8_t* bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

void Exercise(const uint8_t* data, size_t size) {
  PVLIBSZLIST list = VALTListDBUnpack(data, static_cast<int>(size));
  if (list == nullptr) return;
  const std::vector<std::string> items = Items(list);
  Check(static_cast<uint32_t>(list->nItem) == Word(data, 4));

  void* packed = VALTListDBPack(list, list->cbTotal);
  Check(packed != nullptr);
  PVLIBSZLIST again = VALTListDBUnpack(packed, list->cbTotal);
  Check(again != nullptr && Items(again) == items && again->fSortType == list->fSortType);
  if (list->cbTotal == static_cast<int>(size)) {
    // Same size: the header, the items and the text area come back byte for byte.
    const auto* bytes = static_cast<const uint8_t*>(packed);
    const size_t items_end = 24 + 4 * static_cast<size_t>(list->nItem);
    const size_t text_start = Word(data, 16);
    Check(std::memcmp(bytes, data, items_end) == 0);
    Check(std::memcmp(bytes + text_start, data + text_start, size - text_start) == 0);
  }
  std::free(packed);
  VLIBSzListFree(again);

  // The list is an ordinary list: change it through every growing road.
  if (list->nItem > 0) {
    std::string longer = list->pszItem[0];
    longer.append(size % 700, 'x');
    Check(VLIBSzListSet(&list, 0, longer.c_str()) >= 0);
    Check(VLIBSzListPush(&list, list->pszItem[list->nItem - 1]) >= 0);
    Check(SzVLIBSzListRemoveHead(list) != nullptr);
  }
  if (list->fSortType != VLIB_SZLIST_SORT_STRCASE) VLIBSzListFind(list, "x");
  Check(VLIBSzListInsert(&list, list->nItem + 2, "tail") >= 0);
  PVLIBSZLIST expanded = VLIBSzListExpand(list);
  Check(expanded != nullptr);
  VLIBSzListFree(expanded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Exercise(data, size);
  // Also with the header's total, empty-text offset and free count made to
  // agree with the size, so the item checks are reached more often.
  if (size >= 512) {
    std::vector<uint8_t> fixed(data, data + size);
    const uint32_t count = Word(data, 4);
    const uint32_t text_start = Word(data, 16);
    PutWord(fixed, 0, static_cast<uint32_t>(size));
    PutWord(fixed, 8, text_start - 24 - 4 * count);
    PutWord(fixed, 20, static_cast<uint32_t>(size) - 1);
    fixed.back() = 0;
    Exercise(fixed.data(), size);
  }
  return 0;
}
