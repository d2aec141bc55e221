// Splitting of one "key = value" text into a key and a value.
#include <valt/string.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "string_sep_pair";
}  // namespace

extern "C" {

VALT_API int VLIBStrSepPair(const char* szSrc, PVLIBSZLIST* ppList) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szSrc == nullptr || ppList == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    std::unique_ptr<char, valt::FreeDeleter> copy(strdup(szSrc));
    if (!copy) return valt::Fail(ERR_OUT_OF_MEMORY, kUnit, __LINE__);
    char* key = copy.get();
    char* equals = std::strchr(key, '=');
    if (equals != nullptr) *equals = '\0';
    if (VLIBStrTrimSpace(key, nullptr) == 0) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    if (VLIBSzListPush(ppList, key) < 0) return -1;  // the list unit has recorded why
    // The key pushed above stays in the list.
    if (equals == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    char* value = equals + 1;
    VLIBStrTrimSpace(value, nullptr);
    if (VLIBSzListPush(ppList, value) < 0) return -1;
    return 0;
  });
}

}  // extern "C"
