#include "accounts/recorded_renames.h"

#include <valt/error.h>

#include <optional>
#include <string>

#include "db/cache_dump.h"
#include "internal/fail.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

bool IsUser(VALTUSERDB* users, const std::string& key) {
  return VALTUserDBCheckExists(users, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

}  // namespace

RecordedRenames::RecordedRenames(VALTUSERDB* users) {
  if (users == nullptr) return;
  const SavedError error;
  for (const auto& [old_key, new_name] : ReadStepRecord(kUserRenameRecord)) {
    const std::optional<std::string> new_key = user::UpperInto(new_name.c_str(), user::kKeySize);
    if (!new_key || new_key->empty() || !IsUser(users, *new_key)) continue;
    if (*new_key != old_key && IsUser(users, old_key)) continue;
    renames_.emplace(old_key, new_name);
  }
  error.Restore();
  if (error.code == 0) VLIBErrorSet(0);
}

const char* RecordedRenames::NameFor(const char* name) const {
  if (renames_.empty() || name == nullptr) return name;
  const SavedError error;
  const std::optional<std::string> key = user::UpperInto(name, user::kKeySize);
  error.Restore();
  if (error.code == 0) VLIBErrorSet(0);
  if (!key) return name;
  const auto found = renames_.find(*key);
  return found != renames_.end() ? found->second.c_str() : name;
}

}  // namespace valt::accounts
