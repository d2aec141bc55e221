// What the account operations' files share: the units they log under.
#ifndef VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
#define VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_

namespace valt::user {

inline constexpr char kUnitValidList[] = "user_get_valid_user_list";
inline constexpr char kUnitPushDUser[] = "user_push_duser_used";

}  // namespace valt::user

namespace valt::group {

inline constexpr char kUnitGroupSet[] = "group_set";

}  // namespace valt::group

#endif  // VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
