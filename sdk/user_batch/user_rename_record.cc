// The record of a batch's renames whose later steps are still to do.
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/user.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/cache_dump.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

namespace valt::user {
namespace {

bool IsUser(VALTUSERDB* db, const std::string& key) {
  return VALTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

}  // namespace

int RecordRenames(const VLIBSZHASH* map) {
  std::vector<std::pair<std::string, std::string>> renames;
  for (int i = 0; i < map->nSlot; ++i) {
    const VLIBSZHASHSLOT& slot = map->slot[i];
    if (slot.pszKey != nullptr) renames.emplace_back(slot.pszKey, slot.pszValue);
  }
  return WriteStepRecord(kUserRenameRecord, renames, kUnitUserSet);
}

void ForgetRenames() { RemoveStepRecord(kUserRenameRecord); }

void FinishRecordedRenames() {
  const std::vector<std::pair<std::string, std::string>> renames = ReadStepRecord(kUserRenameRecord);
  if (renames.empty()) {
    ForgetRenames();
    return;
  }
  UniqueHash map(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!map) return;
  {
    // Only renames the account files hold are carried on: a batch killed
    // before its files were rewritten renamed nobody.
    const UniqueUserDb db(VALTUserDBOpen());
    if (!db) return;
    for (const auto& [old_key, new_name] : renames) {
      const std::optional<std::string> new_key = UpperInto(new_name.c_str(), kKeySize);
      if (!new_key || !IsUser(db.get(), *new_key)) continue;
      if (*new_key != old_key && IsUser(db.get(), old_key)) continue;
      if (HashSetValue(Lend(map), old_key.c_str(), new_name.c_str()) < 0) return;
    }
  }
  if (map.get()->nUsed > 0) {
    SysLog(LOG_WARNING, "%s:%d carrying %d renames of a batch cut short into shares and groups",
           kUnitUserSet, __LINE__, map.get()->nUsed);
    const SavedError error;
    if (VALTUserModifySmbConf(map.get()) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTUserModifySmbConf failed. valterr=0x%04X", kUnitUserSet, __LINE__,
             VLIBErrorGet());
    }
    if (VALTUserModifyGroup(map.get()) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTUserModifyGroup failed. valterr=0x%04X", kUnitUserSet, __LINE__,
             VLIBErrorGet());
    }
    VLIBErrorSet(0);
    error.Restore();
  }
  ForgetRenames();
}

}  // namespace valt::user
