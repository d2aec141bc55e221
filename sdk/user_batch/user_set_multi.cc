// The batch change of users: new users added and existing ones changed or
// renamed under one lock, the account files rewritten, and everything else
// that names the users brought into step.
#include <strings.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/unicode.h>
#include <valt/user.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_change.h"
#include "accounts/store_resolutions.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_store.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

namespace valt::user {
namespace {

// A new user's group when the record gives none: "users".
constexpr int kDefaultGid = 100;

constexpr char kDefaultsPath[] = "/etc.defaults/valtinfo.conf";
constexpr char kSupportDownloadKey[] = "support_download";
// The value is read into this many bytes: a longer one counts as absent.
constexpr int kSupportDownloadSize = 4;
constexpr char kSignalScheduler[] = "/bin/kill -USR1 `cat /var/run/scheduler.pid` > /dev/null 2>&1";

// 1 when the key names a user, else 0.
int Exists(VALTUSERDB* db, const std::string& key) {
  return VALTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

// The record's name as a key; nothing (logged) when it is empty or cannot be
// upper-cased.
std::optional<std::string> NameKey(const VALTUSER& user) {
  std::optional<std::string> key = UpperInto(user.szName, kKeySize);
  if (!key || key->empty()) {
    SysLog(LOG_NOTICE, "%s:%d pUser->szName[%s] is BAD.", kUnitUserSet, __LINE__, user.szName);
    return std::nullopt;
  }
  return key;
}

// Adds one user. True when it was written.
bool UserSetNew(VALTUSERDB* db, VALTUSER* user) {
  const std::optional<std::string> key = NameKey(*user);
  if (!key) return false;
  if (Exists(db, *key)) {
    Fail(ERR_USER_EXISTS, kUnitUserSet, __LINE__);
    SysLog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", kUnitUserSet, __LINE__, user->szName);
    return false;
  }
  if (user->gid == -1) user->gid = kDefaultGid;
  if (user->uid == -1) {
    const int uid = VALTUserGetFreeUid(db);
    if (uid == -1) {
      SysLog(LOG_ERR, "%s:%d VALTUserGetFreeUid failed. ValtErr=[0x%04X]", kUnitUserSet, __LINE__,
             VLIBErrorGet());
      return false;
    }
    user->uid = uid;
  }
  return VALTUserDBSet(db, nullptr, 0, user) == 0;
}

// Changes or renames the user of old_name, entering the rename into the
// map (and taking it out again when the write fails). True when it was
// written; *old_key is the old name's key once known.
bool UserSetUpdate(VALTUSERDB* db, const char* old_name, VALTUSER* user, UniqueHash* map,
                   std::string* old_key) {
  const std::optional<std::string> key = NameKey(*user);
  if (!key) return false;
  const bool new_exists = Exists(db, *key);
  // A comparison that fails counts as names that differ: the entry then
  // ends at the new name's check or at the old name's upper-casing, each
  // with its own message.
  const int order = VLIBUnicodeUTF8StrCaseCmp(old_name, user->szName);
  if (order != 0 && new_exists) {
    Fail(ERR_USER_EXISTS, kUnitUserSet, __LINE__);
    SysLog(LOG_ERR, "%s:%d pUser->szName[%s] is EXIST.", kUnitUserSet, __LINE__, user->szName);
    return false;
  }
  if (order == 0 && !new_exists) {
    SysLog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", kUnitUserSet, __LINE__, old_name);
    return false;
  }
  const std::optional<std::string> upper_old = UpperInto(old_name, kKeySize);
  if (!upper_old) {
    SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed.", kUnitUserSet, __LINE__, old_name);
    return false;
  }
  // One user once per batch.
  if (SzVLIBSzHashGetValue(map->get(), upper_old->c_str()) != nullptr) {
    SysLog(LOG_NOTICE, "%s:%d Duplicated key:[%s]", kUnitUserSet, __LINE__, upper_old->c_str());
    return false;
  }
  if (!Exists(db, *upper_old)) {
    SysLog(LOG_ERR, "%s:%d szOldName=[%s] is NOT EXIST.", kUnitUserSet, __LINE__, old_name);
    return false;
  }
  if (HashSetValue(Lend(*map), upper_old->c_str(), user->szName) < 0) {
    SysLog(LOG_ERR, "%s:%d HashSetValue failed.", kUnitUserSet, __LINE__);
    return false;
  }
  *old_key = *upper_old;
  if (user->gid == -1) user->gid = kDefaultGid;
  if (user->uid == -1) {
    VALTUSER* old_raw = nullptr;
    const int got = VALTUserDBGet(db, upper_old->c_str(), &old_raw);
    const UniqueUser old_user(old_raw);
    if (got != 0) {
      SysLog(LOG_ERR, "%s:%d VALTUserDBGet failed. ValtErr=[0x%04X]", kUnitUserSet, __LINE__,
             VLIBErrorGet());
      SzVLIBSzHashRemove(map->get(), upper_old->c_str());
      return false;
    }
    user->uid = old_user->uid;
  }
  if (VALTUserDBSet(db, upper_old->c_str(), static_cast<int>(upper_old->size()), user) != 0) {
    SzVLIBSzHashRemove(map->get(), upper_old->c_str());
    return false;
  }
  return true;
}

// The download scheduler rereads the users when signalled, on devices that
// have it. Its outcome is not looked at, and it never changes the error
// state the batch reports.
void SignalScheduler() {
  const SavedError error;
  char value[kSupportDownloadSize] = "";
  if (VLIBFileGetKeyValue(kDefaultsPath, kSupportDownloadKey, value, sizeof value, 0) > 0 &&
      strcasecmp(value, "yes") == 0) {
    (void)!std::system(kSignalScheduler);
  }
  VLIBErrorSet(0);
  error.Restore();
}

// The share and group caches hold only names of known users. Were either
// rebuilt from its file after a rename (its file changed behind it), the
// old name would be dropped as nobody's instead of being renamed; so both
// are brought up to date while the old names are still users. A failure
// here is met again, and logged, by the rename passes.
void RefreshNameCaches() {
  const SavedError error;
  share::UniqueShareDb(share::ShareDBOpenDefault(accounts::kShareLists)).reset();
  group::UniqueGroupDb(group::GroupDBOpen(accounts::kGroupMembers)).reset();
  VLIBErrorSet(0);
  error.Restore();
}

// A change whose password field is the stored MD5-crypt text keeps the
// password; a new user's field is always its clear password.
bool PasswordKept(const char* old_name, const VALTUSER& user) {
  return old_name != nullptr && user.szPasswd != nullptr &&
         VALTUserIsPasswdMD5Encrypt(user.szPasswd) == 1;
}

// An entry with a text that would leave its line in the account files or
// the web server's password file is refused before anything of it changes.
bool EntryFits(const char* old_name, const VALTUSER& user) {
  if (FitsAccountFiles(user) && FitsWebPasswordFile(user, PasswordKept(old_name, user))) {
    return true;
  }
  Fail(ERR_BAD_PARAMETER, kUnitUserSet, __LINE__);
  return false;
}

struct Entry {
  bool done = false;
  std::string old_key;
};

int SetMulti(const char* const* old_names, PVALTUSER* users, int count) {
  UniqueHash map(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!map) return Fail(ERR_OUT_OF_MEMORY, kUnitUserSet, __LINE__);
  std::vector<Entry> entries(static_cast<size_t>(count));
  accounts::AccountChange change;
  if (!change.Begin(VALT_LOCK_MASK_PW_GR_SMB_EX, kUnitUserSet, __LINE__)) return -1;
  int result = -1;
  {
    UniqueUserDb db(UserDBOpen());
    if (!db) {
      Fail(ERR_OPEN_FAILED, kUnitUserSet, __LINE__);
    } else {
      for (int i = 0; i < count; ++i) {
        if (old_names[i] != nullptr) {
          RefreshNameCaches();
          break;
        }
      }

      bool any_done = false;
      for (int i = 0; i < count; ++i) {
        VALTUSER* user = users[i];
        if (user == nullptr || user->szName == nullptr) {
          Fail(ERR_BAD_PARAMETER, kUnitUserSet, __LINE__);
          continue;
        }
        Entry& entry = entries[static_cast<size_t>(i)];
        const bool fits = EntryFits(old_names[i], *user);
        if (old_names[i] == nullptr) {
          entry.done = fits && UserSetNew(db.get(), user);
          if (!entry.done) {
            SysLog(LOG_NOTICE, "%s:%d UserSetNew() failed. valterr=0x%04X", kUnitUserSet, __LINE__,
                   VLIBErrorGet());
          }
        } else {
          entry.done = fits && UserSetUpdate(db.get(), old_names[i], user, &map, &entry.old_key);
          if (!entry.done) {
            SysLog(LOG_NOTICE, "%s:%d UserSetUpdate() failed. valterr=0x%04X", kUnitUserSet,
                   __LINE__, VLIBErrorGet());
          }
        }
        any_done = any_done || entry.done;
      }

      // The map keeps the real renames, changes of case included. Only
      // written entries are looked at: a failed one may share its old key
      // with a written rename.
      for (int i = 0; i < count; ++i) {
        const Entry& entry = entries[static_cast<size_t>(i)];
        if (entry.done && old_names[i] != nullptr &&
            std::strcmp(old_names[i], users[i]->szName) == 0) {
          SzVLIBSzHashRemove(map.get(), entry.old_key.c_str());
        }
      }

      SignalScheduler();

      if (any_done) {
        // The renames are recorded before the account files change, so that
        // a batch cut short after them leaves the groups and shares to the
        // next change; a rename that cannot be recorded is not made.
        const bool recorded = map.get()->nUsed == 0 ||
                              accounts::RecordUserRenames(db.get(), map.get(), kUnitUserSet) == 0;
        if (!recorded) {
          // The account files keep the old users: so must the cache, which
          // would otherwise show the batch as made and write it out at the
          // next dump of any change. (A failed dump marks it so itself.)
          const SavedError error;
          InvalidateSyncTimes(db.get());
          error.Restore();
        } else if (VALTUserDBDump(db.get()) != 0) {
          // A rename record stays: the next change drops it unless the
          // files took the rename after all.
          SysLog(LOG_ERR, "%s:%d VALTUserDBDump failed. valterr=0x%04X", kUnitUserSet, __LINE__,
                 VLIBErrorGet());
        } else {
          result = 0;
        }
      }
    }
  }
  if (result == 0) {
    // The record is forgotten only once both passes carry every rename.
    if (map.get()->nUsed > 0) accounts::CarryUserRenames(map.get(), kUnitUserSet);
    for (int i = 0; i < count; ++i) {
      if (!entries[static_cast<size_t>(i)].done) continue;
      const VALTUSER& user = *users[i];
      BringIntoStep(old_names[i], user, PasswordKept(old_names[i], user));
    }
  }
  if (change.End(kUnitUserSet, __LINE__) != 0) return -1;
  return result;
}

}  // namespace
}  // namespace valt::user

extern "C" {

VALT_API int VALTUserSetMulti(const char* const* ppszOldName, PVALTUSER* ppUser,
                              int cUser) noexcept {
  using valt::user::kUnitUserSet;
  return valt::Guarded(kUnitUserSet, -1, [&] {
    if (ppszOldName == nullptr || ppUser == nullptr || cUser < 0) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitUserSet, __LINE__);
    }
    if (cUser == 0) return 0;
    return valt::user::SetMulti(ppszOldName, ppUser, cUser);
  });
}

}  // extern "C"
