// What the user database's changing side shares: its unit names.
#ifndef VALT_SDK_USER_USER_UPDATE_INTERNAL_H_
#define VALT_SDK_USER_USER_UPDATE_INTERNAL_H_

#include <valt/db.h>

#include <string_view>

namespace valt::user {

inline constexpr char kUnitSet[] = "user_db_set";
inline constexpr char kUnitDelete[] = "user_db_delete";
inline constexpr char kUnitPack[] = "user_db_pack";
inline constexpr char kUnitMd5Check[] = "user_is_passwd_md5encrypt";

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_UPDATE_INTERNAL_H_
