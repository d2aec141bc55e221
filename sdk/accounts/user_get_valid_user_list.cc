// Resolving a list of user and group names to the accounts that exist, in
// the spelling the databases store.
#include <strings.h>
#include <valt/db.h>
#include <valt/domain.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/proc.h>
#include <valt/user.h>

#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/recorded_renames.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"

namespace {

using valt::Fail;
using valt::user::kUnitValidList;
using valt::user::ValidUserList;

// A stored name is copied into this many bytes: upper-casing may change a
// name's length, so a stored name may be longer than its key.
constexpr int kStoredNameSize = 4 * valt::user::kItemKeySize;
// The domain's name, which only the membership question reads.
constexpr int kDomainNameSize = 1024;

// What the domain items depend on, asked only when a domain item comes up:
// most lists name none, and then nothing reads the Samba configuration.
class DomainState {
 public:
  DomainState(VALTGROUPDB* group_db, VALTUSERDB* user_db)
      : group_db_(group_db), user_db_(user_db) {}

  // Whether the device is a member of a Windows domain; a failed query
  // counts as no member.
  bool Member() {
    if (member_ == kUnknown) {
      char name[kDomainNameSize] = "";
      int domain = 0;
      member_ = WinsQuery1(name, sizeof name, &domain) == 0 && domain == 1 ? kYes : kNo;
    }
    return member_ == kYes;
  }
  // Whether the domain's groups (users) in the database are out of date:
  // their items are then taken as written.
  bool GroupsStale() {
    if (groups_stale_ == kUnknown) {
      groups_stale_ = group_db_ != nullptr && group_db_->pGRPName != nullptr &&
                              VALTBDbDomainIsNeedToRebuild(group_db_->pGRPName) == 1
                          ? kYes
                          : kNo;
    }
    return groups_stale_ == kYes;
  }
  bool UsersStale() {
    if (users_stale_ == kUnknown) {
      users_stale_ =
          user_db_->pPWDName != nullptr && VALTBDbDomainIsNeedToRebuild(user_db_->pPWDName) == 1
              ? kYes
              : kNo;
    }
    return users_stale_ == kYes;
  }

 private:
  enum Answer { kUnknown, kNo, kYes };
  VALTGROUPDB* group_db_;
  VALTUSERDB* user_db_;
  Answer member_ = kUnknown;
  Answer groups_stale_ = kUnknown;
  Answer users_stale_ = kUnknown;
};

// The stored name of a group or user key, or nothing when there is none (an
// empty key, from a name too long to upper-case, is nobody's).
template <typename Db, typename CheckExists>
std::optional<std::string> StoredName(Db* db, std::string_view key, CheckExists check_exists) {
  if (key.empty()) return std::nullopt;
  char name[kStoredNameSize] = "";
  if (check_exists(db, key.data(), static_cast<int>(key.size()), name, kStoredNameSize) != 1) {
    return std::nullopt;
  }
  return std::string(name);
}

}  // namespace

namespace valt::user {

int ValidUserList(const char* const* names, char** list, int* cb_list, VALTGROUPDB* group_db,
                  VALTUSERDB* user_db, const accounts::RecordedRenames* renames) {
  DomainState domain(group_db, user_db);
  std::set<std::string> seen;
  std::vector<std::string> kept;
  size_t total = 0;
  for (const char* const* at = names; *at != nullptr; ++at) {
    const char* item = *at;
    if (strcasecmp(item, "nobody") == 0) continue;
    const bool domain_item = valt::user::IsDomainName(item);
    if (domain_item && !domain.Member()) continue;
    const std::optional<std::string> key = valt::user::UpperInto(item, valt::user::kItemKeySize);
    if (!key) {
      valt::SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", kUnitValidList,
                   __LINE__, item);
      return -1;
    }
    // The first spelling of a name wins.
    if (!seen.insert(*key).second) continue;
    std::optional<std::string> resolved;
    if (item[0] == '@') {
      if (group_db == nullptr) return Fail(ERR_BAD_FORMAT, kUnitValidList, __LINE__);
      if ((domain_item && domain.GroupsStale()) || (renames != nullptr && renames->Holds(*key))) {
        resolved = item;
      } else if (!key->empty()) {
        const std::optional<std::string> group =
            StoredName(group_db, std::string_view(*key).substr(1), VALTGroupDBCheckExists);
        if (group) resolved = "@" + *group;
      }
    } else if (domain_item && domain.UsersStale()) {
      resolved = item;
    } else if (renames != nullptr && renames->Holds(*key)) {
      resolved = item;
    } else {
      resolved = StoredName(user_db, *key, VALTUserDBCheckExists);
    }
    if (!resolved) continue;
    total += resolved->size() + 1;
    kept.push_back(std::move(*resolved));
  }

  // Each kept item and its separator, the last one's place taken by the NUL.
  const size_t need = total == 0 ? 1 : total;
  if (need > INT_MAX) return Fail(ERR_OUT_OF_MEMORY, kUnitValidList, __LINE__);
  void* block = *list;
  const int grown = VALTCheckAndRealloc(&block, cb_list, static_cast<int>(need));
  *list = static_cast<char*>(block);
  if (grown != 0) return -1;
  std::memset(*list, 0, static_cast<size_t>(*cb_list));
  char* end = *list;
  for (const std::string& name : kept) {
    if (end != *list) *end++ = ',';
    std::memcpy(end, name.data(), name.size());
    end += name.size();
  }
  return 0;
}

}  // namespace valt::user

extern "C" {

VALT_API int UserIGetValidUserList(const char* const* ppszName, char** pszList, int* pcbAlloc,
                                   struct VALTGROUPDB* pGroupDb, PVALTUSERDB pUserDb) noexcept {
  return valt::Guarded(kUnitValidList, -1, [&] {
    if (ppszName == nullptr || pszList == nullptr || pcbAlloc == nullptr || pUserDb == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitValidList, __LINE__);
    }
    return ValidUserList(ppszName, pszList, pcbAlloc, pGroupDb, pUserDb, nullptr);
  });
}

VALT_API int VALTUserGetValidUserList(const char* const* ppszName, char** pszList,
                                      int* pcbAlloc) noexcept {
  return valt::Guarded(kUnitValidList, -1, [&] {
    if (ppszName == nullptr || pszList == nullptr || pcbAlloc == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitValidList, __LINE__);
    }
    const valt::user::UniqueUserDb db(valt::user::UserDBOpen());
    if (!db) return Fail(ERR_OPEN_FAILED, kUnitValidList, __LINE__);
    return ValidUserList(ppszName, pszList, pcbAlloc, nullptr, db.get(), nullptr);
  });
}

VALT_API int VALTUserGetValidUserList2(const char* szList, char** pszList, int* pcbAlloc,
                                       struct VALTGROUPDB* pGroupDb, PVALTUSERDB pUserDb) noexcept {
  return valt::Guarded(kUnitValidList, -1, [&] {
    if (szList == nullptr || pszList == nullptr || pcbAlloc == nullptr || pUserDb == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitValidList, __LINE__);
    }
    const std::vector<std::string> items = valt::user::SplitAtCommas(szList);
    std::vector<const char*> names;
    names.reserve(items.size() + 1);
    for (const std::string& item : items) names.push_back(item.c_str());
    names.push_back(nullptr);
    return ValidUserList(names.data(), pszList, pcbAlloc, pGroupDb, pUserDb, nullptr);
  });
}

}  // extern "C"
