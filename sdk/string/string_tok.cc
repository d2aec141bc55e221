// Splitting into a list without empty tokens.
#include <valt/string.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_tok";
}  // namespace

extern "C" {

// strsep yields an empty token between adjacent separators and at either end; the loop skips
// those, so "a,,b" with "," gives "a", then "b", then null. The string behind the cursor is cut in
// place.
VALT_API char* StrSepNonEmpty(char** ppszCursor, const char* szSep) noexcept {
  if (ppszCursor == nullptr || szSep == nullptr) return nullptr;
  while (*ppszCursor != nullptr) {
    char* token = strsep(ppszCursor, szSep);
    if (*token != '\0') return token;
  }
  return nullptr;
}

// Appends to a list that already exists (null *ppList is refused) and returns how many tokens it
// pushed. On a push failure it returns -1, and tokens pushed before that stay in the list.
VALT_API int VLIBStrTok(const char* szSrc, const char* szSep, PVLIBSZLIST* ppList) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr || szSep == nullptr || ppList == nullptr || *ppList == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    // strsep writes terminators into what it splits, so it works on a copy of the const source;
    // the deleter frees strdup's block.
    std::unique_ptr<char, valt::FreeDeleter> copy(strdup(szSrc));
    if (!copy) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    int count = 0;
    char* cursor = copy.get();
    while (const char* token = StrSepNonEmpty(&cursor, szSep)) {
      if (VLIBSzListPush(ppList, token) < 0) return -1;  // the list unit has recorded why
      ++count;
    }
    return count;
  });
}

}  // extern "C"
