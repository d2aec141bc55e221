// Adding or replacing one local user in the user database.
#include <valt/crypt.h>
#include <valt/error.h>
#include <valt/string.h>
#include <valt/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "crypt/smb_hash_fields.h"
#include "file/line_text_check.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_internal.h"
#include "user/user_store.h"
#include "user/user_update_internal.h"

namespace {

using valt::DbBlock;
using valt::StoreText;
using valt::user::kUnitSet;
using valt::user::UniqueUser;

constexpr char kDefaultHome[] = "/nonexist";
constexpr char kDefaultShell[] = "/bin/csh";
constexpr char kNoPassword[] = "";
// The shadow, mail and smbpasswd lines are made in buffers of this size.
constexpr size_t kLineRoom = 16384;
constexpr size_t kSmbFieldCount = 7;
constexpr size_t kHashFieldMax = 32;

int DeleteText(VALTBDB* file, const std::string& key) {
  if (VALTBDbDelete(file, key.c_str(), static_cast<int>(key.size()) + 1) == 0) return 0;
  return VLIBErrorGet() == ERR_NOT_FOUND ? 0 : -1;
}

// A record of key, or nothing when there is none; -1 for a failed read.
int ReadOptional(VALTBDB* file, const std::string& key, std::optional<std::string>* value) {
  DbBlock line;
  if (valt::GetText(file, key, &line) == 0) {
    *value = std::string(line.text());
    return 0;
  }
  value->reset();
  return VLIBErrorGet() == ERR_NOT_FOUND ? 0 : -1;
}

// A replaced user's records as they were, put back when the new ones cannot
// all be stored: no user vanishes from the database, and so from the files
// at the next dump.
struct OldRecords {
  std::string key;
  int uid = 0;
  std::optional<std::string> name, smb, mail, shadow;
  bool deleted = false;  // the delete ran (in full or in part)
};

class UserStore {
 public:
  UserStore(VALTUSERDB* db, std::string key) : db_(db), key_(std::move(key)) {}

  // Stores the records of the new user. Any failure takes back what was
  // written and puts the old user's records back; when that cannot be done
  // either, the sync times are invalidated so the next open rebuilds the
  // database from the account files.
  int Store(VALTUSER* user, const OldRecords* old, bool keep_uid_record, const VALTUSER* old_user,
            const std::vector<std::string>& old_smb) {
    if (Write(user, keep_uid_record, old_user, old_smb) == 0) return 0;
    PutBack(old);
    return -1;
  }

  // Takes back what was written and puts the old records back, keeping the
  // error recorded first; when that fails the sync times are invalidated.
  void PutBack(const OldRecords* old) {
    const valt::SavedError error;
    if (Undo(old) != 0) InvalidateSyncTimes();
    error.Restore();
  }

 private:
  int Write(VALTUSER* user, bool keep_uid_record, const VALTUSER* old_user,
            const std::vector<std::string>& old_smb) {
    // The description is stored with its ':' and ';' escaped.
    const char* gecos = user->szGecos != nullptr ? user->szGecos : "";
    const size_t cb_escaped = std::strlen(gecos) * 2 + 1;
    const auto escaped = std::make_unique<char[]>(cb_escaped);
    escaped[0] = '\0';
    VLIBStrEncodeColon(gecos, escaped.get(), static_cast<int>(cb_escaped));
    VALTUSER packed = *user;
    packed.szGecos = escaped.get();

    char* line_raw = nullptr;
    int cb_line = 0;
    const int cb_packed = VALTUserDBPack(&packed, &line_raw, &cb_line);
    const std::unique_ptr<char, valt::FreeDeleter> line(line_raw);
    if (cb_packed < 0) return -1;
    if (valt::user::MarkUserDbChanging(db_) != 0) return -1;
    wrote_ = true;
    if (VALTBDbSet(db_->pPWDName, key_.c_str(), static_cast<int>(key_.size()) + 1, line.get(),
                   cb_packed) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDName %s failed. valterr=0x%04X", kUnitSet,
                   __LINE__, key_.c_str(), VLIBErrorGet());
      return -1;
    }
    if (!keep_uid_record) {
      const std::array<char, 7> uid_key = valt::user::UidKey(user->uid);
      wrote_uid_ = true;
      uid_ = user->uid;
      if (VALTBDbSet(db_->pPWDUID, uid_key.data(),
                     static_cast<int>(std::strlen(uid_key.data())) + 1, key_.c_str(),
                     static_cast<int>(key_.size()) + 1) != 0) {
        valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDUID failed. valterr=0x%04X", kUnitSet, __LINE__,
                     VLIBErrorGet());
        return -1;
      }
    }
    if (user->szMail != nullptr && user->szMail[0] != '\0') {
      const std::string mail = std::string(user->szName) + "=\"" + user->szMail + "\"";
      if (mail.size() >= kLineRoom) return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
      if (StoreText(db_->pPWDMail, key_, mail) != 0) {
        valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDMail failed. valterr=0x%04X", kUnitSet,
                     __LINE__, VLIBErrorGet());
        return -1;
      }
    } else if (keep_uid_record && DeleteText(db_->pPWDMail, key_) != 0) {
      // A kept user whose address was emptied loses its old mail record.
      return -1;
    }

    bool changed = true;
    std::string hash;
    if (old_user != nullptr && std::strcmp(user->szPasswd, old_user->szPasswd) == 0) {
      hash = user->szPasswd;
      changed = false;
    } else {
      const char* made =
          SzSDKIWrapMD5Encrypt(user->szPasswd, old_user != nullptr ? old_user->szPasswd : "");
      if (made == nullptr) {
        valt::SysLog(LOG_ERR, "%s:%d SzSDKIWrapMD5Encrypt failed. valterr=0x%04X", kUnitSet,
                     __LINE__, VLIBErrorGet());
        return -1;
      }
      hash = made;
    }

    const long days = static_cast<long>(std::time(nullptr) / 86400);
    char shadow[kLineRoom];
    const int cb_shadow =
        user->expire > 0
            ? std::snprintf(shadow, sizeof shadow, "%s:%s:%ld:0:99999:7::%d:", user->szName,
                            hash.c_str(), days, user->expire)
            : std::snprintf(shadow, sizeof shadow, "%s:%s:%ld:0:99999:7:::", user->szName,
                            hash.c_str(), days);
    if (cb_shadow < 0 || static_cast<size_t>(cb_shadow) >= sizeof shadow) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    if (StoreText(db_->pPWDShadow, key_, shadow) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDShadow failed. valterr=0x%04X", kUnitSet,
                   __LINE__, VLIBErrorGet());
      return -1;
    }

    std::string lm;
    std::string nt;
    if (changed) {
      const std::optional<valt::crypt::SmbHashFields> fields =
          valt::crypt::SmbHashFieldsOf(user->szPasswd);
      if (!fields) return -1;
      lm = fields->lm;
      nt = fields->nt;
    } else if (old_smb.size() == kSmbFieldCount) {
      lm = old_smb[2].substr(0, kHashFieldMax);
      nt = old_smb[3].substr(0, kHashFieldMax);
    } else {
      // The clear text is unknown: the stored MD5 text is no password, so the
      // line carries no hashes at all.
      lm = nt = valt::crypt::kNoHashField;
    }
    char smb[kLineRoom];
    const int cb_smb =
        std::snprintf(smb, sizeof smb, "%s:%d:%s:%s:[U          ]:LCT-%08X:", user->szName,
                      user->uid, lm.c_str(), nt.c_str(), static_cast<unsigned>(std::time(nullptr)));
    if (cb_smb < 0 || static_cast<size_t>(cb_smb) >= sizeof smb) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    if (StoreText(db_->pPWDSMB, key_, smb) != 0) {
      valt::SysLog(LOG_ERR, "%s:%d VALTBDbSet pPWDSMB failed. valterr=0x%04X", kUnitSet, __LINE__,
                   VLIBErrorGet());
      return -1;
    }
    return 0;
  }

  int Undo(const OldRecords* old) {
    int result = 0;
    if (wrote_) {
      for (VALTBDB* file : {db_->pPWDName, db_->pPWDSMB, db_->pPWDMail, db_->pPWDShadow}) {
        if (DeleteText(file, key_) != 0) result = -1;
      }
    }
    if (wrote_uid_ && valt::DeleteOwnIdRecord(db_->pPWDUID, uid_, key_, kUnitSet) != 0) result = -1;
    if (old == nullptr) return result;
    const std::pair<VALTBDB*, const std::optional<std::string>*> records[] = {
        {db_->pPWDName, &old->name},
        {db_->pPWDSMB, &old->smb},
        {db_->pPWDMail, &old->mail},
        {db_->pPWDShadow, &old->shadow}};
    for (const auto& [file, value] : records) {
      if (value->has_value() && StoreText(file, old->key, **value) != 0) result = -1;
      if (!value->has_value() && DeleteText(file, old->key) != 0) result = -1;
    }
    // One uid record of the old user, whether or not the delete got to it.
    if (old->deleted) {
      const std::array<char, 7> uid_key = valt::user::UidKey(old->uid);
      if (valt::DeleteOwnIdRecord(db_->pPWDUID, old->uid, old->key, kUnitSet) != 0 ||
          VALTBDbSet(db_->pPWDUID, uid_key.data(),
                     static_cast<int>(std::strlen(uid_key.data())) + 1, old->key.c_str(),
                     static_cast<int>(old->key.size()) + 1) != 0) {
        result = -1;
      }
    }
    return result;
  }

  void InvalidateSyncTimes() {
    valt::SysLog(LOG_ERR, "%s:%d user %s half stored: the database will be rebuilt", kUnitSet,
                 __LINE__, key_.c_str());
    valt::user::InvalidateSyncTimes(db_);
  }

  VALTUSERDB* db_;
  std::string key_;
  bool wrote_ = false;
  bool wrote_uid_ = false;
  int uid_ = 0;
};

int Set(VALTUSERDB* db, const char* old_key_text, int cb_old_key, VALTUSER* user) {
  if (VALTUserIsValidName(user->szName) != 1) {
    return valt::Fail(ERR_BAD_USER_NAME, kUnitSet, __LINE__);
  }
  const std::optional<std::string> key = valt::user::KeyOf(user->szName);
  if (!key) {
    valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed [%s]", kUnitSet, __LINE__,
                 user->szName);
    return -1;
  }

  UniqueUser old_user;
  std::vector<std::string> old_smb;
  OldRecords old;
  bool keep_uid_record = false;
  if (old_key_text != nullptr) {
    old.key.assign(old_key_text, strnlen(old_key_text, static_cast<size_t>(cb_old_key)));
    VALTUSER* read = nullptr;
    const int got = VALTUserDBGet(db, old.key.c_str(), &read);
    old_user.reset(read);
    if (got != 0) return valt::Fail(ERR_USER_NOT_FOUND, kUnitSet, __LINE__);
    old.uid = old_user->uid;
    if (ReadOptional(db->pPWDSMB, old.key, &old.smb) != 0) return -1;
    if (old.smb) {
      const std::vector<std::string_view> fields = valt::SplitFields(*old.smb, ':');
      old_smb.assign(fields.begin(), fields.end());
      if (old_smb.size() != kSmbFieldCount) return valt::Fail(ERR_BAD_FORMAT, kUnitSet, __LINE__);
    }
    if (ReadOptional(db->pPWDName, old.key, &old.name) != 0 ||
        ReadOptional(db->pPWDMail, old.key, &old.mail) != 0 ||
        ReadOptional(db->pPWDShadow, old.key, &old.shadow) != 0) {
      return -1;
    }
    // A rename onto another user's name would overwrite that user's records
    // and leave its uid record behind.
    if (*key != old.key &&
        VALTUserDBCheckExists(db, key->c_str(), static_cast<int>(key->size()), nullptr, 0) == 1) {
      return valt::Fail(ERR_USER_EXISTS, kUnitSet, __LINE__);
    }
    if (VALTUserDBDelete(db, old.key.c_str()) == 0) {
      old.deleted = true;
    } else if (VLIBErrorGet() == ERR_USER_NOT_DELETABLE && *key == old.key) {
      // A kept user keeps its uid record, so its uid cannot change.
      if (user->uid != old_user->uid) return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
      keep_uid_record = true;
    } else {
      if (VLIBErrorGet() != ERR_USER_NOT_DELETABLE) {
        // A delete that failed part way has removed some of the records.
        old.deleted = true;
        UserStore(db, *key).PutBack(&old);
      }
      return -1;
    }
  } else if (VALTUserDBCheckExists(db, key->c_str(), static_cast<int>(key->size()), nullptr, 0) ==
             1) {
    return valt::Fail(ERR_USER_EXISTS, kUnitSet, __LINE__);
  }

  if (user->szHome == nullptr) user->szHome = const_cast<char*>(kDefaultHome);
  if (user->szShell == nullptr) user->szShell = const_cast<char*>(kDefaultShell);
  if (user->szPasswd == nullptr) user->szPasswd = const_cast<char*>(kNoPassword);
  UserStore store(db, *key);
  return store.Store(user, old_key_text != nullptr ? &old : nullptr, keep_uid_record,
                     old_user.get(), old_smb);
}

}  // namespace

namespace valt::user {

bool FitsAccountFiles(const VALTUSER& user) {
  const auto text = [](const char* field) {
    return std::string_view(field != nullptr ? field : "");
  };
  return FitsPasswdDescription(text(user.szGecos)) && FitsColonField(text(user.szHome)) &&
         FitsColonField(text(user.szShell)) && FitsQuotedValue(text(user.szMail));
}

}  // namespace valt::user

extern "C" {

VALT_API int VALTUserDBSet(PVALTUSERDB pUserDb, const char* szOldKey, int cbOldKey,
                           PVALTUSER pUser) noexcept {
  return valt::Guarded(kUnitSet, -1, [&] {
    if (pUserDb == nullptr || pUser == nullptr || (szOldKey != nullptr && cbOldKey < 0)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    // A line break or separator in a text would add lines or fields of the
    // caller's making to the account files at the next dump.
    if (!valt::user::FitsAccountFiles(*pUser)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    return Set(pUserDb, szOldKey, cbOldKey, pUser);
  });
}

}  // extern "C"
