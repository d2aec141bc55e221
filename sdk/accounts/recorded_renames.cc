#include "accounts/recorded_renames.h"

#include <valt/error.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/cache_dump.h"
#include "internal/fail.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

bool IsUser(VALTUSERDB* users, const std::string& key) {
  return VALTUserDBCheckExists(users, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

// A group item's key, as a user list's resolution makes it: '@' and the
// upper-cased name.
std::optional<std::string> GroupItemKey(const std::string& name) {
  return user::UpperInto(("@" + name).c_str(), user::kItemKeySize);
}

bool IsGroup(VALTGROUPDB* groups, const std::string& item_key) {
  const std::string_view key = std::string_view(item_key).substr(1);
  return !key.empty() &&
         VALTGroupDBCheckExists(groups, key.data(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

}  // namespace

RecordedRenames::RecordedRenames(VALTUSERDB* users, VALTGROUPDB* groups) {
  if (users == nullptr) return;
  // Reading the records sets no error; without one (nearly always: a build
  // asks once per line) the error state is not touched at all, since each
  // record of it captures the call stack.
  const std::vector<std::pair<std::string, std::string>> user_renames =
      ReadStepRecord(kUserRenameRecord);
  const std::vector<std::pair<std::string, std::string>> group_renames =
      groups != nullptr ? ReadStepRecord(kGroupRenameRecord)
                        : std::vector<std::pair<std::string, std::string>>();
  if (user_renames.empty() && group_renames.empty()) return;
  const SavedError error;
  for (const auto& [old_key, new_name] : user_renames) {
    const std::optional<std::string> new_key = user::UpperInto(new_name.c_str(), user::kKeySize);
    if (!new_key || new_key->empty() || !IsUser(users, *new_key)) continue;
    if (*new_key != old_key && IsUser(users, old_key)) continue;
    renames_.emplace(old_key, new_name);
  }
  for (const auto& [old_name, new_name] : group_renames) {
    const std::optional<std::string> old_key = GroupItemKey(old_name);
    const std::optional<std::string> new_key = GroupItemKey(new_name);
    if (!old_key || !new_key || !IsGroup(groups, *new_key)) continue;
    if (*new_key != *old_key && IsGroup(groups, *old_key)) continue;
    old_groups_.insert(*old_key);
  }
  error.Restore();
  if (error.code == 0) VLIBErrorSet(0);
}

}  // namespace valt::accounts
