// Storing new password fields for several users at once, then rewriting the
// account files.
#include <valt/error.h>
#include <valt/user.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypt/smb_hash_fields.h"
#include "file/line_text_check.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_api_internal.h"
#include "user/user_internal.h"
#include "user/user_store.h"

namespace {

using valt::Fail;
using valt::StoreText;
using valt::user::kUnitSetPasswd;

constexpr size_t kShadowFieldCount = 9;
constexpr size_t kSmbFieldCount = 7;
// The account files keep lines shorter than this; a longer one would be cut.
constexpr size_t kLineRoom = 16384;

// A text for a field of a stored line: a ':' would make another field and a
// line break another line, that is another account, in the files.
bool FitsOneField(const char* text) { return valt::FitsColonField(text); }

// One user's lines as stored and as they become.
struct Change {
  std::string key;
  std::string old_shadow, new_shadow;
  std::string old_smb, new_smb;
};

// The stored line of key, or nothing (logged) when it cannot be read.
std::optional<std::string> ReadLine(VALTBDB* file, const char* file_name, const std::string& key) {
  valt::DbBlock line;
  if (key.empty()) {
    // A name too long for a key is nobody's.
    VLIBErrorSetEx(ERR_NOT_FOUND, kUnitSetPasswd, __LINE__);
  } else if (valt::GetText(file, key, &line) == 0) {
    return std::string(line.text());
  }
  valt::SysLog(LOG_NOTICE, "%s:%d VALTBDbGet %s [%s] failed. valterr=0x%04X", kUnitSetPasswd,
               __LINE__, file_name, key.c_str(), VLIBErrorGet());
  return std::nullopt;
}

// Works out the change of one entry: 1 planned, 0 the entry is passed over
// (not all given, or a user without both stored lines of the expected
// fields), -1 when the whole call must fail.
int Plan(VALTUSERDB* db, const VALTUSER* user, const char* passwd, const char* lm, const char* nt,
         Change* change) {
  if (user == nullptr || user->szName == nullptr || passwd == nullptr || lm == nullptr ||
      nt == nullptr) {
    return 0;
  }
  const std::optional<std::string> key = valt::user::UpperInto(user->szName, valt::user::kKeySize);
  if (!key) {
    valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitSetPasswd, __LINE__,
                 user->szName);
    return -1;
  }
  // The LM and NT texts are stored as given, so they must already have the
  // form Samba reads: another would cost the user its Samba login.
  if (!FitsOneField(passwd) || !valt::crypt::IsSmbHashField(lm) ||
      !valt::crypt::IsSmbHashField(nt)) {
    return Fail(ERR_BAD_PARAMETER, kUnitSetPasswd, __LINE__);
  }
  std::optional<std::string> shadow = ReadLine(db->pPWDShadow, "pPWDShadow", *key);
  if (!shadow) return 0;
  const std::vector<std::string_view> sp = valt::SplitFields(*shadow, ':');
  if (sp.size() != kShadowFieldCount) return 0;
  // Without its Samba line the user keeps its old shadow line too: a user
  // is changed in both or in neither.
  std::optional<std::string> smb = ReadLine(db->pPWDSMB, "pPWDSMB", *key);
  if (!smb) return 0;
  const std::vector<std::string_view> sm = valt::SplitFields(*smb, ':');
  if (sm.size() != kSmbFieldCount) return 0;

  change->key = *key;
  // The name, the last change and the expiry stay; the ageing fields are the
  // device's defaults.
  change->new_shadow = std::string(sp[0]) + ':' + passwd + ':' + std::string(sp[2]) +
                       ":0:99999:7::" + std::string(sp[7]) + ':';
  change->new_smb = std::string(sm[0]) + ':' + std::string(sm[1]) + ':' + lm + ':' + nt + ':' +
                    std::string(sm[4]) + ':' + std::string(sm[5]) + ':';
  if (change->new_shadow.size() >= kLineRoom || change->new_smb.size() >= kLineRoom) {
    return Fail(ERR_BAD_PARAMETER, kUnitSetPasswd, __LINE__);
  }
  change->old_shadow = std::move(*shadow);
  change->old_smb = std::move(*smb);
  return 1;
}

// Stores the old lines of the first count changes again, latest first, and
// keeps the error recorded first; when that fails the database is marked out
// of date, so nothing of the change survives into a later dump.
void PutBack(VALTUSERDB* db, const std::vector<Change>& changes, size_t count) {
  const valt::SavedError error;
  bool restored = true;
  for (size_t i = count; i-- > 0;) {
    if (StoreText(db->pPWDShadow, changes[i].key, changes[i].old_shadow) != 0) restored = false;
    if (StoreText(db->pPWDSMB, changes[i].key, changes[i].old_smb) != 0) restored = false;
  }
  if (!restored) {
    valt::SysLog(LOG_ERR, "%s:%d password change half stored: the database will be rebuilt",
                 kUnitSetPasswd, __LINE__);
    valt::user::InvalidateSyncTimes(db);
  }
  error.Restore();
}

}  // namespace

namespace valt::user {

int SetPasswdInChange(VALTUSERDB* db, PVALTUSER* users, const char* const* passwds,
                      const char* const* lms, const char* const* nts, int count) {
  std::vector<Change> changes;
  for (int i = 0; i < count; ++i) {
    Change change;
    const int planned = Plan(db, users[i], passwds[i], lms[i], nts[i], &change);
    if (planned < 0) return -1;
    if (planned == 1) changes.push_back(std::move(change));
  }
  // No user could be changed.
  if (changes.empty()) return -1;
  if (valt::user::MarkUserDbChanging(db) != 0) return -1;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (StoreText(db->pPWDShadow, changes[i].key, changes[i].new_shadow) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDShadow failed. valterr=0x%04X", kUnitSetPasswd,
                   __LINE__, VLIBErrorGet());
      PutBack(db, changes, i + 1);
      return -1;
    }
    if (StoreText(db->pPWDSMB, changes[i].key, changes[i].new_smb) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDSMB failed. valterr=0x%04X", kUnitSetPasswd,
                   __LINE__, VLIBErrorGet());
      PutBack(db, changes, i + 1);
      return -1;
    }
  }
  if (VALTUserDBDump(db) != 0) {
    valt::SysLog(LOG_ERR, "%s:%d VALTUserDBDump failed. valterr=0x%04X", kUnitSetPasswd, __LINE__,
                 VLIBErrorGet());
    PutBack(db, changes, changes.size());
    return -1;
  }
  return 0;
}

}  // namespace valt::user
