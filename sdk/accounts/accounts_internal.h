// What the account operations' files share: the units they log under, and
// the resolution of user lists.
#ifndef VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
#define VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_

#include <valt/group.h>
#include <valt/hash.h>
#include <valt/user.h>

namespace valt::accounts {
class RecordedRenames;
}  // namespace valt::accounts

namespace valt::user {

inline constexpr char kUnitValidList[] = "user_get_valid_user_list";
inline constexpr char kUnitPushDUser[] = "user_push_duser_used";
inline constexpr char kUnitEnum[] = "user_enum";
inline constexpr char kUnitTotalNum[] = "user_total_num";
inline constexpr char kUnitRemainNum[] = "user_get_remain_num";

// The null-terminated names that exist, as UserIGetValidUserList answers
// them (group_db may be null when no name is a group), each recorded
// rename's old name kept as written (renames may be null).
int ValidUserList(const char* const* names, char** list, int* cb_list, VALTGROUPDB* group_db,
                  VALTUSERDB* user_db, const accounts::RecordedRenames* renames);

inline constexpr char kUnitModifySmbConf[] = "user_modify_smb_conf";
inline constexpr char kUnitModifyGroup[] = "user_modify_group";

// The two passes that carry the user renames of map (key: the upper-cased
// old name, value: the new name) into the shares' lists with smb.conf, and
// into the groups' members with the group files (VALTUserModifySmbConf,
// VALTUserModifyGroup). The caller holds lock_pw, lock_gr and lock_smb
// exclusive. 0, or -1.
int ModifySmbConf(const VLIBSZHASH* map);
int ModifyGroup(const VLIBSZHASH* map);

}  // namespace valt::user

namespace valt::group {

inline constexpr char kUnitGroupSet[] = "group_set";
inline constexpr char kUnitListMember[] = "group_list_member";
inline constexpr char kUnitSmmsp[] = "group_smmsp_group_set";

}  // namespace valt::group

#endif  // VALT_SDK_ACCOUNTS_ACCOUNTS_INTERNAL_H_
