// The resolutions the account operations give the group and share stores.
#include "accounts/store_resolutions.h"

#include <valt/group.h>
#include <valt/user.h>

#include <string>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/recorded_renames.h"
#include "internal/fail.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

int RebuildShareCache() { return share::ShareDBRebuild(kShareLists); }

// A pack's members, against the users opened for it.
int ResolveGroupNames(const char* const* names, char** list, int* cb_list) {
  if (names == nullptr || list == nullptr || cb_list == nullptr) {
    return Fail(ERR_BAD_PARAMETER, user::kUnitValidList, __LINE__);
  }
  const user::UniqueUserDb users(VALTUserDBOpen());
  if (!users) return Fail(ERR_OPEN_FAILED, user::kUnitValidList, __LINE__);
  const RecordedRenames renames(users.get());
  return user::ValidUserList(names, list, cb_list, nullptr, users.get(), &renames);
}

// A group line's comma list.
int ResolveGroupList(const char* list, char** resolved, int* cb_resolved, VALTGROUPDB* groups,
                     VALTUSERDB* users) {
  if (list == nullptr || resolved == nullptr || cb_resolved == nullptr || users == nullptr) {
    return Fail(ERR_BAD_PARAMETER, user::kUnitValidList, __LINE__);
  }
  const std::vector<std::string> items = user::SplitAtCommas(list);
  std::vector<const char*> names;
  names.reserve(items.size() + 1);
  for (const std::string& item : items) names.push_back(item.c_str());
  names.push_back(nullptr);
  const RecordedRenames renames(users);
  return user::ValidUserList(names.data(), resolved, cb_resolved, groups, users, &renames);
}

// A share's user list.
int ResolveShareNames(const char* const* names, char** list, int* cb_list, VALTGROUPDB* groups,
                      VALTUSERDB* users) {
  if (names == nullptr || list == nullptr || cb_list == nullptr || users == nullptr) {
    return Fail(ERR_BAD_PARAMETER, user::kUnitValidList, __LINE__);
  }
  const RecordedRenames renames(users, groups);
  return user::ValidUserList(names, list, cb_list, groups, users, &renames);
}

}  // namespace

const group::MemberResolution kGroupMembers = {
    .resolve_names = ResolveGroupNames,
    .open_users = VALTUserDBOpen,
    .close_users = VALTUserDBClose,
    .resolve_list = ResolveGroupList,
    .rebuild = VALTGroupDBRebuild,
};

const share::ListResolution kShareLists = {
    .open_groups = VALTGroupDBOpen,
    .close_groups = VALTGroupDBClose,
    .open_users = VALTUserDBOpen,
    .close_users = VALTUserDBClose,
    .resolve_names = ResolveShareNames,
    .rebuild = RebuildShareCache,
};

}  // namespace valt::accounts
