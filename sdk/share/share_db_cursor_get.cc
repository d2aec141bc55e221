// Walking the shares of the database.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

using valt::share::kUnitCursorGet;

extern "C" {

VALT_API int VALTShareDBCursorGet(PVALTSHAREDB pShareDb, PVALTSHARE* ppShare) noexcept {
  return valt::Guarded(kUnitCursorGet, -1, [&] {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || ppShare == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitCursorGet, __LINE__);
    }
    VALTBDB* db = pShareDb->pDb;
    valt::DbBlock key;
    valt::DbBlock value;
    if (VALTBDbCursorGet(db, 1, &key.data, &key.size, &value.data, &value.size) != 0) return -1;
    // A walk set to the first (last) share goes on from there, also in a
    // database without records of its own ('#' keys), whose skipping
    // otherwise moves the mode on.
    if (db->iCursorType == VALT_BDB_CURSOR_FIRST || db->iCursorType == VALT_BDB_CURSOR_SET) {
      db->iCursorType = VALT_BDB_CURSOR_NEXT;
    } else if (db->iCursorType == VALT_BDB_CURSOR_LAST) {
      db->iCursorType = VALT_BDB_CURSOR_PREV;
    }
    return valt::share::UnpackShare(value.data, value.size, ppShare);
  });
}

}  // extern "C"
