// The resolutions the account operations give the group and share stores.
#include "accounts/store_resolutions.h"

#include <valt/group.h>
#include <valt/user.h>

namespace valt::accounts {
namespace {

int RebuildShareCache() { return share::ShareDBRebuild(kShareLists); }

}  // namespace

const group::MemberResolution kGroupMembers = {
    .resolve_names = VALTUserGetValidUserList,
    .open_users = VALTUserDBOpen,
    .close_users = VALTUserDBClose,
    .resolve_list = VALTUserGetValidUserList2,
    .rebuild = VALTGroupDBRebuild,
};

const share::ListResolution kShareLists = {
    .open_groups = VALTGroupDBOpen,
    .close_groups = VALTGroupDBClose,
    .open_users = VALTUserDBOpen,
    .close_users = VALTUserDBClose,
    .resolve_names = UserIGetValidUserList,
    .rebuild = RebuildShareCache,
};

}  // namespace valt::accounts
