// What the account operations give the stores below them: how a group's
// members and a share's user lists are resolved against the other stores.
#ifndef VALT_SDK_ACCOUNTS_STORE_RESOLUTIONS_H_
#define VALT_SDK_ACCOUNTS_STORE_RESOLUTIONS_H_

#include "group/group_store.h"
#include "share/share_store.h"

namespace valt::accounts {

// Members against the user database (VALTUserGetValidUserList and its
// comma-list form).
extern const group::MemberResolution kGroupMembers;

// User lists against the group and user databases (UserIGetValidUserList).
extern const share::ListResolution kShareLists;

}  // namespace valt::accounts

#endif  // VALT_SDK_ACCOUNTS_STORE_RESOLUTIONS_H_
