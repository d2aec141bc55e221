// Listing the device's users by kind.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts_internal.h"
#include "db/bdb_text.h"
#include "file/fields.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "user/user_calls.h"
#include "user/user_store.h"

namespace {

using valt::Fail;
using valt::user::kUnitEnum;

constexpr int kAnyKind = VALT_USER_ENUM_LOCAL | VALT_USER_ENUM_DOMAIN | VALT_USER_ENUM_SHARE_DOMAIN;
// Local users below this uid are the system's own accounts.
constexpr unsigned kFirstUserUid = 1024;
constexpr int kGuestUid = 1025;

struct PasswdEntry {
  std::string name;
  int uid;
};

// The name (the text before the first ':') and the uid (the number after the
// second ':', read as atoi reads it) of a passwd line; nothing when the line
// has fewer than two ':'.
std::optional<PasswdEntry> ParsePasswdLine(std::string_view line) {
  const std::vector<std::string_view> fields = valt::SplitFields(line, ':', 3);
  if (fields.size() < 3) return std::nullopt;
  return PasswdEntry{std::string(fields[0]), valt::user::Number(fields[2])};
}

// Whether a user of this kind and uid is listed: never uid 0; a local user
// from uid 1024 on (negative uids count as large), the guest account only
// while the device has guest support.
bool Listed(bool domain, int uid) {
  if (uid == 0) return false;
  if (domain || uid == -1) return true;
  if (static_cast<unsigned>(uid) < kFirstUserUid) return false;
  return uid != kGuestUid || UserIsGuestSupport() == 1;
}

// Appends the users of the kinds in flags in key order. The number added,
// or -1.
int Walk(VALTUSERDB* db, PVLIBSZLIST* list, int flags) {
  if (VALTBDbCursorSetType(db->pPWDName, VALT_BDB_CURSOR_FIRST) != 0) return -1;
  valt::DbBlock key;
  valt::DbBlock line;
  int count = 0;
  for (;;) {
    if (VALTBDbCursorGet(db->pPWDName, 1, &key.data, &key.size, &line.data, &line.size) != 0) {
      if (VLIBErrorGet() == ERR_DB_END) return count;
      return Fail(ERR_ENUM, kUnitEnum, __LINE__);
    }
    if (VALTBDbCursorSetType(db->pPWDName, VALT_BDB_CURSOR_NEXT) != 0) return -1;
    const bool domain = valt::user::IsDomainName(key.text());
    if ((flags & (domain ? VALT_USER_ENUM_DOMAIN : VALT_USER_ENUM_LOCAL)) == 0) continue;
    const std::optional<PasswdEntry> entry = ParsePasswdLine(line.text());
    if (!entry || !Listed(domain, entry->uid)) continue;
    if (VLIBSzListPush(list, entry->name.c_str()) < 0) return -1;
    ++count;
  }
}

int Enum(PVLIBSZLIST* list, int flags) {
  int count = 0;
  // The shares are read before lock_pw is taken; the listing of every
  // domain user it may need takes the lock on its own.
  if ((flags & VALT_USER_ENUM_SHARE_DOMAIN) != 0) {
    count = VALTUserPushDUserUsed(list);
    if (count < 0) return -1;
  }
  const int walked = valt::user::WithLockedUserDb(
      VALT_LOCK_MASK_PW_SH, kUnitEnum, [&](VALTUSERDB* db) { return Walk(db, list, flags); });
  if (walked < 0) return -1;
  return count + walked;
}

}  // namespace

extern "C" {

VALT_API int VALTUserEnum(PVLIBSZLIST* ppList, int flags) noexcept {
  return valt::Guarded(kUnitEnum, -1, [&] {
    if (ppList == nullptr || *ppList == nullptr || (flags & kAnyKind) == 0) {
      return Fail(ERR_BAD_PARAMETER, kUnitEnum, __LINE__);
    }
    return Enum(ppList, flags);
  });
}

}  // extern "C"
