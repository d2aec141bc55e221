// Removing one local user from the user database.
#include <db_185.h>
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

constexpr int kKeptUidLimit = 1024;
constexpr int kKeptUidLimitWithGuest = 1025;

}  // namespace

int DeleteOwnUidRecord(VALTBDB* uid_db, int uid, std::string_view key) {
  // Several users may share a uid: only the records that name this key go,
  // walked with the library's cursor and removed where it stands.
  const std::array<char, 7> uid_key = UidKey(uid);
  const size_t cb_uid_key = std::strlen(uid_key.data()) + 1;
  DB* db = uid_db->pDB;
  DBT at{const_cast<char*>(uid_key.data()), cb_uid_key};
  DBT value{};
  int result = db->seq(db, &at, &value, R_CURSOR);
  while (result == RET_SUCCESS && at.size == cb_uid_key &&
         std::memcmp(at.data, uid_key.data(), cb_uid_key) == 0) {
    if (TextOf(value.data, static_cast<int>(value.size)) == key &&
        db->del(db, &at, R_CURSOR) == RET_ERROR) {
      SysLog(LOG_ERR, "%s:%d db->del of the uid record %s failed.", kUnitDelete, __LINE__,
             uid_key.data());
      return Fail(ERR_DB_DEL, kUnitDelete, __LINE__);
    }
    result = db->seq(db, &at, &value, R_NEXT);
  }
  if (result == RET_ERROR) return Fail(ERR_DB_GET, kUnitDelete, __LINE__);
  return 0;
}

int DeleteUser(VALTUSERDB* db, const std::string& key) {
  DbBlock line;
  if (GetText(db->pPWDName, key, &line) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_USER_NOT_FOUND, kUnitDelete, __LINE__);
    return -1;
  }
  VALTPASSWD* pw_raw = nullptr;
  int cb_pw = 0;
  const int unpacked = VALTUserDBUnpack(std::string(line.text()).c_str(), &pw_raw, &cb_pw);
  const std::unique_ptr<VALTPASSWD, FreeDeleter> pw(pw_raw);
  if (unpacked != 0) return -1;
  const unsigned limit = UserIsGuestSupport() == 1 ? kKeptUidLimitWithGuest : kKeptUidLimit;
  if (static_cast<unsigned>(pw->uid) <= limit) {
    return Fail(ERR_USER_NOT_DELETABLE, kUnitDelete, __LINE__);
  }
  if (DeleteOwnUidRecord(db->pPWDUID, pw->uid, key) != 0) return -1;
  const int cb_key = static_cast<int>(key.size()) + 1;
  for (VALTBDB* file : {db->pPWDName, db->pPWDSMB, db->pPWDMail, db->pPWDShadow}) {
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
