// Removing every record of one key.
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_delete";
}  // namespace

extern "C" {

// Returns 0 once the key's records are removed. Otherwise it returns -1 with the SDK error set,
// and a key that has no records fails as ERR_NOT_FOUND.
VALT_API int VALTBDbDelete(VALTBDB* pDb, const void* pKey, int cbKey) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    DBT key;
    // DbtSet rejects a null key or a length of zero or less and sets the error itself, so only -1
    // is passed on here.
    if (valt::bdb::DbtSet(pKey, cbKey, &key) != 0) return -1;
    DB* db = valt::bdb::Db(pDb);
    const int result = db->del(db, &key, 0);
    // The library's del answers RET_SPECIAL when the key is not in the file.
    if (result == RET_SPECIAL) return valt::Fail(ERR_NOT_FOUND, kUnit, __LINE__);
    if (result != RET_SUCCESS) {
      return valt::bdb::FailedCall(valt::bdb::Call::kDel, kUnit, __LINE__);
    }
    return 0;
  });
}

}  // extern "C"
