// Reading one user out of the user database.
#include <valt/error.h>
#include <valt/string.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_internal.h"

namespace {

using valt::DbBlock;
using valt::user::kUnitCheckExists;
using valt::user::kUnitGet;

// The key is looked up in the name file. A missing user is reported as ERR_USER_NOT_FOUND under
// the check-exists unit, and the stored name is handed back through name and cb_name.
int CheckExists(VALTUSERDB* db, const std::string& key, char* name, int cb_name) {
  return valt::CheckStoredName(db->pPWDName, key, name, cb_name, ERR_USER_NOT_FOUND,
                               kUnitCheckExists);
}

// The address of a mail line name="address": the text after the first
// "=\"" without its closing quote; none when the line has no "=\"".
std::string MailAddress(std::string_view line) {
  const size_t open = line.find("=\"");
  if (open == line.npos) return {};
  std::string_view tail = line.substr(open + 2);
  // The last character is dropped whatever it is. A line ending in `="` gives an empty address.
  if (!tail.empty()) tail.remove_suffix(1);
  return std::string(tail);
}

using PasswdBlock = std::unique_ptr<VALTPASSWD, valt::FreeDeleter>;
using ShadowBlock = std::unique_ptr<VALTSHADOW, valt::FreeDeleter>;

// The passwd record decides everything. A domain user is returned from it alone. A local user also
// needs a shadow record, while a mail record may be absent. The description is stored escaped and
// is decoded before the user is built.
int Get(VALTUSERDB* db, const char* key, PVALTUSER* user) {
  DbBlock passwd_line;
  if (valt::GetText(db->pPWDName, key, &passwd_line) != 0) {
    // Only a missing record becomes ERR_USER_NOT_FOUND. Any other read failure keeps the code
    // GetText set.
    if (VLIBErrorGet() == ERR_NOT_FOUND) return valt::Fail(ERR_USER_NOT_FOUND, kUnitGet, __LINE__);
    return -1;
  }
  VALTPASSWD* pw_raw = nullptr;
  int cb_pw = 0;
  // The unpacker is given a terminated copy of the record's text.
  const int unpacked = VALTUserDBUnpack(std::string(passwd_line.text()).c_str(), &pw_raw, &cb_pw);
  // The block is owned before the result is checked, so it is freed on the failure path as well.
  const PasswdBlock pw(pw_raw);
  if (unpacked != 0) return -1;

  // A domain user carries no password hash, expiry or mail: null, -1 and null are passed.
  if (valt::user::IsDomainName(pw->szName)) {
    return VALTUserAlloc(user, pw->szName, nullptr, pw->uid, pw->gid, pw->szGecos, pw->szHome,
                         pw->szShell, -1, nullptr);
  }
  DbBlock shadow_line;
  // A local user without a shadow record fails the whole get, with the lookup's error left as it
  // was.
  if (valt::GetText(db->pPWDShadow, key, &shadow_line) != 0) return -1;
  VALTSHADOW* sp_raw = nullptr;
  int cb_sp = 0;
  const int shadow_unpacked =
      VALTUserDBShadowUnpack(std::string(shadow_line.text()).c_str(), &sp_raw, &cb_sp);
  const ShadowBlock sp(sp_raw);
  if (shadow_unpacked != 0) return -1;

  DbBlock mail_line;
  std::string mail;
  if (valt::GetText(db->pPWDMail, key, &mail_line) == 0) {
    mail = MailAddress(mail_line.text());
  } else if (VLIBErrorGet() != ERR_NOT_FOUND) {
    // A mail record that cannot be read is no missing address: the next dump
    // would drop it.
    return -1;
  }
  // The decoded description gets a buffer as long as the escaped text plus its terminator.
  const size_t cb_gecos = std::strlen(pw->szGecos) + 1;
  const auto gecos = std::make_unique<char[]>(cb_gecos);
  VLIBStrDecodeColon(pw->szGecos, gecos.get(), static_cast<unsigned>(cb_gecos));
  return VALTUserAlloc(user, pw->szName, sp->szPasswd, pw->uid, pw->gid, gecos.get(), pw->szHome,
                       pw->szShell, sp->expire, mail.c_str());
}

}  // namespace

extern "C" {

// Bad parameters return 0 with ERR_BAD_PARAMETER set. szName may be null only when cbName is 0.
VALT_API int VALTUserDBCheckExists(PVALTUSERDB pUserDb, const char* szKey, int cbKey, char* szName,
                                   int cbName) noexcept {
  return valt::Guarded(kUnitCheckExists, 0, [&] {
    if (pUserDb == nullptr || szKey == nullptr || cbKey < 0 || (szName == nullptr && cbName != 0)) {
      VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitCheckExists, __LINE__);
      return 0;
    }
    // The key's text, never more than the caller's string holds.
    const std::string key(szKey, strnlen(szKey, static_cast<size_t>(cbKey)));
    return CheckExists(pUserDb, key, szName, cbName);
  });
}

VALT_API int VALTUserDBGet(PVALTUSERDB pUserDb, const char* szKey, PVALTUSER* ppUser) noexcept {
  return valt::Guarded(kUnitGet, -1, [&] {
    if (pUserDb == nullptr || szKey == nullptr || ppUser == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGet, __LINE__);
    }
    return Get(pUserDb, szKey, ppUser);
  });
}

}  // extern "C"
