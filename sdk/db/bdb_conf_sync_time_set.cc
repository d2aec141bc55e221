// Storing the modification time of the text file a database was built from.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_conf_sync_time_set";
}  // namespace

extern "C" {

VALT_API int VALTBDbConfSyncTimeSet(VALTBDB* pDb, time_t tSync) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    return valt::bdb::SetInt32Record(pDb, valt::bdb::kSyncTimeKey, static_cast<int32_t>(tSync));
  });
}

}  // extern "C"
