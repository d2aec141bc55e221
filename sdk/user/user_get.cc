// Reading one user by name, and a user's Samba password hashes.
#include <valt/error.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_api_internal.h"
#include "user/user_internal.h"

namespace {

using valt::Fail;
using valt::user::kUnitUserGet;

// Each hash text is handed out in exactly this many bytes: 32 characters
// and the NUL.
constexpr int kHashSize = 33;
constexpr size_t kSmbFieldCount = 7;
constexpr size_t kLmField = 2;
constexpr size_t kNtField = 3;

// The name's key, or nothing when it cannot be upper-cased (logged).
std::optional<std::string> NameKey(const char* name) {
  std::optional<std::string> key = valt::user::UpperInto(name, valt::user::kKeySize);
  if (!key) {
    valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", kUnitUserGet, __LINE__,
                 name);
  }
  return key;
}

// Copies at most 32 characters of the field and a NUL.
void CopyHash(std::string_view field, char* out) {
  const size_t length = std::min(field.size(), static_cast<size_t>(kHashSize - 1));
  std::memcpy(out, field.data(), length);
  out[length] = '\0';
}

int GetSmbPasswd(VALTUSERDB* db, const std::string& key, char* lm, char* nt) {
  if (key.empty()) return Fail(ERR_USER_NOT_FOUND, kUnitUserGet, __LINE__);
  valt::DbBlock line;
  if (valt::GetText(db->pPWDSMB, key, &line) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_USER_NOT_FOUND, kUnitUserGet, __LINE__);
    return -1;
  }
  const std::vector<std::string_view> fields = valt::SplitFields(line.text(), ':');
  if (fields.size() != kSmbFieldCount) return Fail(ERR_BAD_FORMAT, kUnitUserGet, __LINE__);
  CopyHash(fields[kLmField], lm);
  CopyHash(fields[kNtField], nt);
  return 0;
}

}  // namespace

extern "C" {

VALT_API int VALTUserGet(const char* szName, PVALTUSER* ppUser) noexcept {
  return valt::Guarded(kUnitUserGet, -1, [&] {
    if (szName == nullptr || ppUser == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitUserGet, __LINE__);
    }
    const std::optional<std::string> key = NameKey(szName);
    if (!key) return -1;
    return valt::user::WithLockedUserDb(VALT_LOCK_MASK_PW_SH, kUnitUserGet, [&](VALTUSERDB* db) {
      // A name too long for a key is nobody's.
      if (key->empty()) return Fail(ERR_USER_NOT_FOUND, kUnitUserGet, __LINE__);
      return VALTUserDBGet(db, key->c_str(), ppUser);
    });
  });
}

VALT_API int VALTUserGetSmbPasswd(const char* szName, char* szLM, int cbLM, char* szNT,
                                  int cbNT) noexcept {
  return valt::Guarded(kUnitUserGet, -1, [&] {
    if (szName == nullptr || szLM == nullptr || szNT == nullptr || cbLM != kHashSize ||
        cbNT != kHashSize) {
      return Fail(ERR_BAD_PARAMETER, kUnitUserGet, __LINE__);
    }
    const std::optional<std::string> key = NameKey(szName);
    if (!key) return -1;
    return valt::user::WithLockedUserDb(VALT_LOCK_MASK_PW_SH, kUnitUserGet, [&](VALTUSERDB* db) {
      return GetSmbPasswd(db, *key, szLM, szNT);
    });
  });
}

}  // extern "C"
