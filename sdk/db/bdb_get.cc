// Reading the value of one key.
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_get";
}  // namespace

extern "C" {

VALT_API int VALTBDbGet(VALTBDB* pDb, const void* pKey, int cbKey, void** ppValue,
                        int* pcbValue) noexcept {
  // The second argument to Guarded is the value the call returns when the body does not finish
  // normally.
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr || ppValue == nullptr || pcbValue == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    DBT key;
    // A null key or a length below 1 stops the call here; DbtSet has already recorded
    // ERR_BAD_PARAMETER.
    if (valt::bdb::DbtSet(pKey, cbKey, &key) != 0) return -1;
    DB* db = valt::bdb::Db(pDb);
    DBT value{};
    const int result = db->get(db, &key, &value, 0);
    // RET_SPECIAL means the key is not there. That case only records ERR_NOT_FOUND, with no log
    // line, while every other failure goes through FailedCall, which logs its errno.
    if (result == RET_SPECIAL) return valt::Fail(ERR_NOT_FOUND, kUnit, __LINE__);
    if (result != RET_SUCCESS) {
      return valt::bdb::FailedCall(valt::bdb::Call::kGet, kUnit, __LINE__);
    }
    // DbtCopyOut grows *ppValue to fit and stores the item's length in *pcbValue.
    return valt::bdb::DbtCopyOut(value, ppValue, pcbValue);
  });
}

}  // extern "C"
