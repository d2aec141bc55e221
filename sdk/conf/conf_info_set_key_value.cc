#include <valt/conf.h>
#include <valt/error.h>

#include "conf/valtinfo.h"
#include "file/line_text_check.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "conf_info_set_key_value";
}  // namespace

extern "C" {

VALT_API int VALTINFOSetKeyValue(const char* szKey, const char* szValue) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (szKey == nullptr || szValue == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // The setting's line, checked before its lock is taken.
    if (!valt::FitsKeyValueKey(szKey) || !valt::FitsQuotedValue(szValue)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    // Each failed step has recorded its own code.
    return valt::conf::SetValtinfoKeyLocked(szKey, szValue).ok() ? 0 : -1;
  });
}

}  // extern "C"
