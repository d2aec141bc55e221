// Closing the share database.
#include <valt/error.h>
#include <valt/share.h>

#include <cstdlib>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitClose;

extern "C" {

VALT_API void VALTShareDBClose(PVALTSHAREDB pShareDb) noexcept {
  valt::Guarded(kUnitClose, [&] {
    // A null handle is reported as an error rather than ignored.
    if (pShareDb == nullptr) {
      valt::Fail(ERR_BAD_PARAMETER, kUnitClose, __LINE__);
      return;
    }
    // A handle without an open database is still freed, and std::free means the handle must come
    // from malloc.
    if (pShareDb->pDb != nullptr) VALTBDbClose(pShareDb->pDb);
    std::free(pShareDb);
  });
}

}  // extern "C"
