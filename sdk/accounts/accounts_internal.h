// What the account operations' files share: the units they log under.
#ifndef VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
#define VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_

namespace valt::user {

inline constexpr char kUnitValidList[] = "user_get_valid_user_list";
inline constexpr char kUnitPushDUser[] = "user_push_duser_used";
inline constexpr char kUnitEnum[] = "user_enum";
inline constexpr char kUnitTotalNum[] = "user_total_num";
inline constexpr char kUnitRemainNum[] = "user_get_remain_num";

}  // namespace valt::user

namespace valt::group {

inline constexpr char kUnitGroupSet[] = "group_set";
inline constexpr char kUnitListMember[] = "group_list_member";
inline constexpr char kUnitSmmsp[] = "group_smmsp_group_set";

}  // namespace valt::group

#endif  // VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
