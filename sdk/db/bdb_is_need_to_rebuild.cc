// Whether a database is older than the text file it was built from.
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_is_need_to_rebuild";
}  // namespace

extern "C" {

VALT_API int VALTBDbIsNeedToRebuild(VALTBDB* pDb, time_t tModified) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    int32_t stored = 0;
    if (valt::bdb::GetInt32Record(pDb, valt::bdb::kSyncTimeKey, &stored, kUnit) != 0) return -1;
    // Any difference counts, newer or older: the file was replaced.
    return stored != static_cast<int32_t>(tModified) ? 1 : 0;
  });
}

}  // extern "C"
