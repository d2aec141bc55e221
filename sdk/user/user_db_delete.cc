// Removing one local user from the user database.
#include <valt/error.h>
#include <valt/user.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/fd.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"
#include "user/user_update_internal.h"

namespace valt::user {

namespace {

// Uids up to and including this limit are refused.
constexpr int kKeptUidLimit = 1024;
// With guest support the limit takes in 1025 as well, so 1025 is refused, while 1026 is deletable
// either way.
constexpr int kKeptUidLimitWithGuest = 1025;

}  // namespace

// Reads the user's passwd record to get its uid, refuses kept uids, marks the database as
// changing, then removes the uid index record and the four keyed records.
int DeleteUser(VALTUSERDB* db, const std::string& key) {
  DbBlock line;
  if (GetText(db->pPWDName, key, &line) != 0) {
    // A missing user becomes ERR_USER_NOT_FOUND; other lookup errors keep their own code.
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_USER_NOT_FOUND, kUnitDelete, __LINE__);
    return -1;
  }
  VALTPASSWD* pw_raw = nullptr;
  int cb_pw = 0;
  const int unpacked = VALTUserDBUnpack(std::string(line.text()).c_str(), &pw_raw, &cb_pw);
  // Ownership is taken before the result is checked, so the unpacked record is freed on every path
  // out.
  const std::unique_ptr<VALTPASSWD, FreeDeleter> pw(pw_raw);
  if (unpacked != 0) return -1;
  const unsigned limit = UserIsGuestSupport() == 1 ? kKeptUidLimitWithGuest : kKeptUidLimit;
  if (static_cast<unsigned>(pw->uid) <= limit) {
    return Fail(ERR_USER_NOT_DELETABLE, kUnitDelete, __LINE__);
  }
  if (MarkUserDbChanging(db) != 0) return -1;
  // Both uid and key are passed, since several users can share one uid in the index.
  if (DeleteOwnIdRecord(db->pPWDUID, pw->uid, key, kUnitDelete) != 0) return -1;
  // Keys are stored with their terminating NUL, so the length counts it.
  const int cb_key = static_cast<int>(key.size()) + 1;
  for (VALTBDB* file : {db->pPWDName, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
    // A user may have no record in some of these files; only other errors stop the delete.
    if (VALTBDbDelete(file, key.c_str(), cb_key) != 0 && VLIBErrorGet() != ERR_NOT_FOUND) {
      return -1;
    }
  }
  return 0;
}

}  // namespace valt::user

extern "C" {

VALT_API int VALTUserDBDelete(PVALTUSERDB pUserDb, const char* szKey) noexcept {
  return valt::Guarded(valt::user::kUnitDelete, -1, [&] {
    if (pUserDb == nullptr || szKey == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, valt::user::kUnitDelete, __LINE__);
    }
    // Domain accounts are not removed one by one.
    if (valt::user::IsDomainName(szKey)) return -1;
    return valt::user::DeleteUser(pUserDb, szKey);
  });
}

}  // extern "C"
