// Reading the time of the last import of domain accounts.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_domain_expire_time_get";
}  // namespace

extern "C" {

VALT_API int VALTBDbDomainExpireTimeGet(VALTBDB* pDb, void** ppTime) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || ppTime == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    return valt::bdb::GetInt32RecordBlock(pDb, valt::bdb::kExpireTimeKey, ppTime, kUnit);
  });
}

}  // extern "C"
