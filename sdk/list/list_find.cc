// Searching: linear find and binary search.
#include <cstring>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "list/list_block.h"

namespace {
constexpr const char* kUnit = "list_find";
}

extern "C" {

// Searches items iLow..iHigh inclusive and answers either the match's index or minus the insertion
// point minus one. For "e" in b,d,f,h, middle 1 moves low to 2, middle 2 moves high to 1, and the
// answer is -3. An iHigh of -1 (an empty list) answers -1 without an error.
VALT_API int VLIBSzListBSearch(const VLIBSZLIST* pList, int iHigh, int iLow, const char* szText,
                               int fCase) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pList == nullptr || szText == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    if (iHigh == -1) return -1;
    if (iLow <= iHigh && (iLow < 0 || iHigh >= pList->nItem)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    while (iLow <= iHigh) {
      const int middle = iLow + (iHigh - iLow) / 2;
      const char* item = pList->pszItem[middle];
      const int order =
          fCase != 0 ? valt::list::Utf8CaseCompare(szText, item) : std::strcmp(szText, item);
      // The case comparison answers -2 on unreadable UTF-8; the search then stops and answers from
      // the current iLow.
      if (fCase != 0 && order == -2) break;
      if (order < 0) {
        iHigh = middle - 1;
      } else if (order > 0) {
        iLow = middle + 1;
      } else {
        return middle;
      }
    }
    return -iLow - 1;
  });
}

// Refuses case-insensitive lists. Byte-sorted lists use the binary search, with every miss turned
// into -1; other lists are scanned, skipping gap items so that only a stored empty text matches
// "".
VALT_API int VLIBSzListFind(const VLIBSZLIST* pList, const char* szText) noexcept {
  if (pList == nullptr || szText == nullptr || pList->fSortType == VLIB_SZLIST_SORT_STRCASE) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  if (pList->fSortType == VLIB_SZLIST_SORT_STR) {
    const int found = VLIBSzListBSearch(pList, pList->nItem - 1, 0, szText, 0);
    return found < 0 ? -1 : found;
  }
  for (int i = 0; i < pList->nItem; ++i) {
    const char* item = pList->pszItem[i];
    if (item != pList->pszEmpty && std::strcmp(item, szText) == 0) return i;
  }
  return -1;
}

}  // extern "C"
