// Storing the time of the last import of domain accounts.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_domain_expire_time_set";
}  // namespace

extern "C" {

VALT_API int VALTBDbDomainExpireTimeSet(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    return valt::bdb::SetInt32Record(pDb, valt::bdb::kExpireTimeKey,
                                     static_cast<int32_t>(time(nullptr)));
  });
}

}  // extern "C"
