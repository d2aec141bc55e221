// The resolutions the account operations give the group and share stores.
#include "accounts/store_resolutions.h"

#include <valt/group.h>
#include <valt/user.h>

#include <string>
#include <string_view>
#include <vector>

#include "accounts/recorded_renames.h"
#include "file/fields.h"

namespace valt::accounts {
namespace {

int RebuildShareCache() { return share::ShareDBRebuild(kShareLists); }

// A group line's comma list, with the recorded renames' old names read as
// their new names.
int ResolveGroupList(const char* list, char** resolved, int* cb_resolved, VALTGROUPDB* groups,
                     VALTUSERDB* users) {
  const RecordedRenames renames(users);
  if (renames.empty() || list == nullptr) {
    return VALTUserGetValidUserList2(list, resolved, cb_resolved, groups, users);
  }
  std::string renamed;
  for (const std::string_view item : SplitFields(list, ',')) {
    if (!renamed.empty()) renamed.push_back(',');
    renamed.append(renames.NameFor(std::string(item).c_str()));
  }
  return VALTUserGetValidUserList2(renamed.c_str(), resolved, cb_resolved, groups, users);
}

// A share's user list, likewise.
int ResolveShareNames(const char* const* names, char** list, int* cb_list, VALTGROUPDB* groups,
                      VALTUSERDB* users) {
  const RecordedRenames renames(users);
  if (renames.empty() || names == nullptr) {
    return UserIGetValidUserList(names, list, cb_list, groups, users);
  }
  std::vector<const char*> renamed;
  for (const char* const* name = names; *name != nullptr; ++name) {
    renamed.push_back(renames.NameFor(*name));
  }
  renamed.push_back(nullptr);
  return UserIGetValidUserList(renamed.data(), list, cb_list, groups, users);
}

}  // namespace

const group::MemberResolution kGroupMembers = {
    .resolve_names = VALTUserGetValidUserList,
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
