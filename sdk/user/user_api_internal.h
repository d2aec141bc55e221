// What the user calls share: their unit names.
#ifndef VALT_SDK_USER_USER_API_INTERNAL_H_
#define VALT_SDK_USER_USER_API_INTERNAL_H_

#include <valt/error.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/lock.h>
#include <valt/unicode.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fail.h"
#include "user/user_calls.h"
#include "user/user_internal.h"

namespace valt::user {

// These unit names tag Fail and SysLog reports. The set-password test matches log lines that begin
// with user_set_passwd, a colon and a line number.
inline constexpr char kUnitUserGet[] = "user_get";
inline constexpr char kUnitSetPasswd[] = "user_set_passwd";
inline constexpr char kUnitGetByUid[] = "user_get_by_uid";
inline constexpr char kUnitModifyList[] = "user_modify_list_config";

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_API_INTERNAL_H_
