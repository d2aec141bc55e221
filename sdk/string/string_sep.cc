// Splitting into a list, empty tokens included.
#include <valt/string.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_sep";
}  // namespace

extern "C" {

VALT_API int VLIBStrSep(const char* szSrc, const char* szSep, PVLIBSZLIST* ppList) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr || szSep == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // The copy is needed because strsep writes NULs into the text it cuts; the caller's const
    // source is only read.
    const size_t size = std::strlen(szSrc) + 1;
    std::unique_ptr<char, valt::FreeDeleter> copy(static_cast<char*>(std::malloc(size)));
    if (!copy) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    std::memcpy(copy.get(), szSrc, size);
    int count = 0;
    char* cursor = copy.get();
    // strsep nulls the cursor after the last token, so n separators give n + 1 pushes and an empty
    // source one empty token.
    while (cursor != nullptr) {
      const char* token = strsep(&cursor, szSep);
      // Tokens pushed before a failing push stay in the list.
      if (VLIBSzListPush(ppList, token) < 0) return -1;  // the list unit has recorded why
      ++count;
    }
    return count;
  });
}

}  // extern "C"
