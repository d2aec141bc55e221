// Walking a database with the library's cursor.
#include <cerrno>

#include "db/bdb_internal.h"
#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "bdb_cursor_get";

// The library's positioning flag for each cursor mode.
u_int SeqFlag(int mode) {
  // Any other mode, VALT_BDB_CURSOR_NEXT included, reads the next record.
  switch (mode) {
    case VALT_BDB_CURSOR_SET:
      return R_CURSOR;
    case VALT_BDB_CURSOR_FIRST:
      return R_FIRST;
    case VALT_BDB_CURSOR_LAST:
      return R_LAST;
    case VALT_BDB_CURSOR_PREV:
      return R_PREV;
    default:
      return R_NEXT;
  }
}

}  // namespace

extern "C" {

VALT_API int VALTBDbCursorGet(VALTBDB* pDb, int fSkip, void** ppKey, int* pcbKey, void** ppValue,
                              int* pcbValue) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr || ppKey == nullptr || pcbKey == nullptr ||
        ppValue == nullptr || pcbValue == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    }
    DB* db = valt::bdb::Db(pDb);
    // Loops only to pass over '#' records when fSkip is 1; each pass reads with the mode
    // iCursorType holds then, which the previous pass may have changed.
    for (;;) {
      const int mode = pDb->iCursorType;
      DBT key{};
      DBT value{};
      // Only a search takes the caller's key as input; the other modes leave key empty for seq to
      // fill.
      if (mode == VALT_BDB_CURSOR_SET && valt::bdb::DbtSet(*ppKey, *pcbKey, &key) != 0) return -1;
      const int result = db->seq(db, &key, &value, SeqFlag(mode));
      // Returns before anything is copied out, so *ppKey and *ppValue keep the last record read.
      if (result == RET_SPECIAL) return valt::Fail(ERR_DB_END, kUnit, __LINE__);
      if (result != RET_SUCCESS) {
        return valt::bdb::FailedCall(valt::bdb::Call::kSeq, kUnit, __LINE__);
      }
      if (valt::bdb::DbtCopyOut(key, ppKey, pcbKey) != 0 ||
          valt::bdb::DbtCopyOut(value, ppValue, pcbValue) != 0) {
        return -1;
      }
      // Only an fSkip of exactly 1 skips, and only a key whose first byte is '#'.
      if (fSkip != 1 || static_cast<const char*>(*ppKey)[0] != '#') return 0;
      // Past a skipped '#' record (a search that found one goes on forwards).
      pDb->iCursorType = valt::CursorModeAfterRead(mode);
    }
  });
}

}  // extern "C"
