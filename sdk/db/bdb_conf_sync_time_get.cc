// Reading the stored sync time.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_conf_sync_time_get";
}  // namespace

extern "C" {

VALT_API int VALTBDbConfSyncTimeGet(VALTBDB* pDb, void** ppTime) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || ppTime == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    // Reads the record under kSyncTimeKey, the key VALTBDbConfSyncTimeSet stores the time under as
    // a 32-bit integer.
    return valt::bdb::GetInt32RecordBlock(pDb, valt::bdb::kSyncTimeKey, ppTime, kUnit);
  });
}

}  // extern "C"
