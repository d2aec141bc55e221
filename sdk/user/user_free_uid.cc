// The next free uid for a new user.
#include <valt/error.h>
#include <valt/user.h>

#include <array>
#include <cstdlib>
#include <string>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_internal.h"

namespace {

using valt::DbBlock;
using valt::user::kUnitFreeUid;

// New users get uids from this range.
constexpr int kFirstUid = 1024;
constexpr int kLastUid = 3072;

int FreeUid(VALTUSERDB* db) {
  if (VALTBDbCursorSetType(db->pPWDUID, VALT_BDB_CURSOR_LAST) != 0) return -1;
  DbBlock key;
  DbBlock value;
  if (VALTBDbCursorGet(db->pPWDUID, 1, &key.data, &key.size, &value.data, &value.size) != 0) {
    return -1;
  }
  const long highest = std::strtol(std::string(key.text()).c_str(), nullptr, 10);
  const int first = highest + 1 >= kFirstUid + 1 && highest + 1 <= kLastUid
                        ? static_cast<int>(highest + 1)
                        : kFirstUid;
  int uid = first;
  do {
    const std::array<char, 7> uid_key = valt::user::UidKey(uid);
    DbBlock found;
    if (VALTBDbGet(db->pPWDUID, uid_key.data(), static_cast<int>(uid_key.size()), &found.data,
                   &found.size) != 0) {
      // Only a missing record is a free uid; a read that failed says nothing.
      return VLIBErrorGet() == ERR_NOT_FOUND ? uid : -1;
    }
    uid = uid == kLastUid ? kFirstUid : uid + 1;
  } while (uid != first);
  return valt::Fail(ERR_NO_FREE_UID, kUnitFreeUid, __LINE__);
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
