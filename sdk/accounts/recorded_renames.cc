#include "accounts/recorded_renames.h"

#include <valt/error.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/rename_record.h"
#include "internal/fail.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

// A group item's key, as a user list's resolution makes it: '@' and the
// upper-cased name.
std::optional<std::string> GroupItemKey(const std::string& name) {
  return user::UpperInto(("@" + name).c_str(), user::kItemKeySize);
}

}  // namespace

RecordedRenames::RecordedRenames(VALTUSERDB* users, VALTGROUPDB* groups) {
  if (users == nullptr) return;
  // Reading the records sets no error; without one (nearly always: a build
  // asks once per line) the error state is not touched at all, since each
  // record of it captures the call stack.
  const std::vector<RecordedRename> user_renames = RenameRecord(RenameKind::kUsers).Read();
  const std::vector<RecordedRename> group_renames =
      groups != nullptr ? RenameRecord(RenameKind::kGroup).Read() : std::vector<RecordedRename>();
  if (user_renames.empty() && group_renames.empty()) return;
  const SavedError error;
  for (const RecordedRename& rename : user_renames) {
    if (UserRenameHeld(users, rename)) renames_.emplace(rename.old_name, rename.new_name);
  }
  for (const RecordedRename& rename : group_renames) {
    const std::optional<std::string> old_key = GroupItemKey(rename.old_name);
    if (old_key && GroupRenameHeld(groups, rename)) old_groups_.insert(*old_key);
  }
  error.Restore();
  if (error.code == 0) VLIBErrorSet(0);
}

}  // namespace valt::accounts
