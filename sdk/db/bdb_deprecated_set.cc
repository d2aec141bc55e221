// Marking a database file as replaced (1) or live (0).
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_deprecated_set";
}  // namespace

extern "C" {

VALT_API int VALTBDbDeprecatedSet(VALTBDB* pDb, int fDeprecated) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    if (valt::bdb::SetInt32Record(pDb, valt::bdb::kDeprecatedKey, fDeprecated) != 0) return -1;
    // The flag is for other processes that hold this file open: it must reach
    // the file now, not when this handle is closed.
    DB* db = valt::bdb::Db(pDb);
    if (db->sync(db, 0) != 0) {
      return valt::bdb::FailedCall(valt::bdb::Call::kSync, kUnit, __LINE__);
    }
    return 0;
  });
}

}  // extern "C"
