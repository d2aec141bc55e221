// Removing a share from the database.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <string>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

using valt::share::kUnitDelete;

extern "C" {

VALT_API int VALTShareDBDelete(PVALTSHAREDB pShareDb, const char* szName) noexcept {
  return valt::Guarded(kUnitDelete, -1, [&] {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || szName == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitDelete, __LINE__);
    }
    // The lookup key is derived from the name; if that fails, the call returns -1, and no error
    // code is set here.
    const std::optional<std::string> key = valt::share::KeyOf(szName);
    if (!key) {
      valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed.", kUnitDelete, __LINE__,
                   szName);
      return -1;
    }
    // Marking the cache as changing comes first, so a failed marking deletes nothing.
    if (valt::share::MarkShareDbChanging(pShareDb, kUnitDelete) != 0) return -1;
    // The key's length includes its NUL, as in the lookup of VALTShareDBCheckExists, and the
    // result of VALTBDbDelete is passed back as it is.
    return VALTBDbDelete(pShareDb->pDb, key->c_str(), static_cast<int>(key->size()) + 1);
  });
}

}  // extern "C"
