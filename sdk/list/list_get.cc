// Reading one item.
#include "internal/fail.h"
#include "list/list_block.h"

namespace {
constexpr const char* kUnit = "list_get";
}

// Answers the stored pointer itself, which is the shared empty text for a gap item.
extern "C" VALT_API const char* SzVLIBSzListGet(const VLIBSZLIST* pList, int index) noexcept {
  if (pList == nullptr || index < 0 || index >= pList->nItem) {
    return valt::FailNull<const char>(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  return pList->pszItem[index];
}
