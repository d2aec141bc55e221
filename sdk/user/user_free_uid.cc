// The next free uid for a new user.
#include <valt/error.h>
#include <valt/user.h>

#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "user/user_internal.h"

namespace {

using valt::user::kUnitFreeUid;

// New users get uids from this range.
constexpr int kFirstUid = 1024;
constexpr int kLastUid = 3072;

int FreeUid(VALTUSERDB* db) {
  return valt::FreeId(db->pPWDUID, kFirstUid, kLastUid, ERR_NO_FREE_UID, kUnitFreeUid);
}

}  // namespace

extern "C" {

VALT_API int VALTUserGetFreeUid(PVALTUSERDB pUserDb) noexcept {
  return valt::Guarded(kUnitFreeUid, -1, [&] {
    if (pUserDb == nullptr) return -1;
    return FreeUid(pUserDb);
  });
}

}  // extern "C"
