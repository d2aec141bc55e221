// Choosing how the next cursor read positions.
#include "db/bdb_internal.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_cursor_set_type";
}  // namespace

extern "C" {

VALT_API int VALTBDbCursorSetType(VALTBDB* pDb, int iType) noexcept {
  if (pDb == nullptr || iType < VALT_BDB_CURSOR_SET || iType > VALT_BDB_CURSOR_PREV) {
    return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  }
  pDb->iCursorType = iType;
  return 0;
}

}  // extern "C"
