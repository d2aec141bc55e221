// Whether the domain accounts of a database must be imported again.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "bdb_domain_is_need_to_rebuild";

// Domain data is kept this many seconds after its import.
constexpr uint32_t kDomainLifetime = 300;

}  // namespace

extern "C" {

VALT_API int VALTBDbDomainIsNeedToRebuild(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnit, 0, [&] {
    if (pDb == nullptr) {
      valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
      return 0;
    }
    const auto now = static_cast<uint32_t>(time(nullptr));
    int32_t stored = 0;
    if (valt::bdb::GetInt32Record(pDb, valt::bdb::kExpireTimeKey, &stored, kUnit) != 0) {
      return VLIBErrorGet() == ERR_NOT_FOUND ? 1 : 0;
    }
    // Unsigned: a time stored in the future counts as expired.
    return now - static_cast<uint32_t>(stored) > kDomainLifetime ? 1 : 0;
  });
}

}  // extern "C"
