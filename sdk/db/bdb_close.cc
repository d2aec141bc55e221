// Closing a database file and freeing its handle.
#include <cerrno>
#include <cstdlib>

#include "db/bdb_internal.h"
#include "db/cache_currency.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_close";
}  // namespace

extern "C" {

VALT_API int VALTBDbClose(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    DB* db = valt::bdb::Db(pDb);
    // A failed close is logged and recorded, but the handle is gone all the same.
    if (db != nullptr && db->close(db) != 0)
      valt::bdb::FailedCall(valt::bdb::Call::kClose, kUnit, __LINE__);
    valt::ForgetCacheFile(pDb);
    std::free(pDb);
    return 0;
  });
}

}  // extern "C"
