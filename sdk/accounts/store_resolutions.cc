// The resolutions the account operations give the group and share stores.
#include "accounts/store_resolutions.h"

#include <valt/group.h>
#include <valt/user.h>

#include <string>
#include <utility>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/recorded_renames.h"
#include "internal/fail.h"
#include "user/user_store.h"

namespace valt::group {

// One group cache build's resolution: the users opened, and the recorded
// renames read, once for all its lines.
struct ListResolver {
  explicit ListResolver(user::UniqueUserDb opened)
      : users(std::move(opened)), renames(users.get()) {}
  user::UniqueUserDb users;
  const accounts::RecordedRenames renames;
};

}  // namespace valt::group

namespace valt::accounts {
namespace {

int RebuildShareCache() { return share::ShareDBRebuild(kShareLists); }

// A pack's members, against the users opened for it.
int ResolveGroupNames(const char* const* names, char** list, int* cb_list) {
  if (names == nullptr || list == nullptr || cb_list == nullptr) {
    return Fail(ERR_BAD_PARAMETER, user::kUnitValidList, __LINE__);
  }
  const user::UniqueUserDb users(user::UserDBOpen());
  if (!users) return Fail(ERR_OPEN_FAILED, user::kUnitValidList, __LINE__);
  const RecordedRenames renames(users.get());
  return user::ValidUserList(names, list, cb_list, nullptr, users.get(), &renames);
}

group::ListResolver* OpenListResolver() {
  user::UniqueUserDb users(user::UserDBOpen());
  return users ? new group::ListResolver(std::move(users)) : nullptr;
}

void CloseListResolver(group::ListResolver* resolver) { delete resolver; }

// A group line's comma list.
int ResolveGroupList(group::ListResolver* resolver, const char* list, char** resolved,
                     int* cb_resolved) {
  if (resolver == nullptr || list == nullptr || resolved == nullptr || cb_resolved == nullptr) {
    return Fail(ERR_BAD_PARAMETER, user::kUnitValidList, __LINE__);
  }
  const std::vector<std::string> items = user::SplitAtCommas(list);
  std::vector<const char*> names;
  names.reserve(items.size() + 1);
  for (const std::string& item : items) names.push_back(item.c_str());
  names.push_back(nullptr);
  return user::ValidUserList(names.data(), resolved, cb_resolved, nullptr, resolver->users.get(),
                             &resolver->renames);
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
    .open_list_resolver = OpenListResolver,
    .close_list_resolver = CloseListResolver,
    .resolve_list = ResolveGroupList,
    .rebuild = VALTGroupDBRebuild,
};

namespace {

// The share store's builds and checks open the others as the store calls
// do, without the public opens' finishing of changes cut short: the call
// above them has done that once.
PVALTGROUPDB OpenGroups() { return group::GroupDBOpen(kGroupMembers); }
PVALTUSERDB OpenUsers() { return user::UserDBOpen(); }

}  // namespace

const share::ListResolution kShareLists = {
    .open_groups = OpenGroups,
    .close_groups = VALTGroupDBClose,
    .open_users = OpenUsers,
    .close_users = VALTUserDBClose,
    .resolve_names = ResolveShareNames,
    .rebuild = RebuildShareCache,
};

}  // namespace valt::accounts
