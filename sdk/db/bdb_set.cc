// Storing one record.
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_set";
}  // namespace

extern "C" {

VALT_API int VALTBDbSet(VALTBDB* pDb, const void* pKey, int cbKey, const void* pValue,
                        int cbValue) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    DBT key;
    DBT value;
    if (valt::bdb::DbtSet(pKey, cbKey, &key) != 0 ||
        valt::bdb::DbtSet(pValue, cbValue, &value) != 0) {
      return -1;
    }
    DB* db = valt::bdb::Db(pDb);
    // A record that describes the database stays single, even where the file
    // allows duplicate keys.
    if (static_cast<const char*>(pKey)[0] == '#' && db->del(db, &key, 0) == RET_ERROR) {
      return valt::bdb::FailedCall(valt::bdb::Call::kDel, kUnit, __LINE__);
    }
    if (db->put(db, &key, &value, 0) != RET_SUCCESS) {
      return valt::bdb::FailedCall(valt::bdb::Call::kPut, kUnit, __LINE__);
    }
    return 0;
  });
}

}  // extern "C"
