// The record of a batch's renames whose later steps are still to do.
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/user.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/recorded_renames.h"
#include "db/cache_dump.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

namespace valt::user {

// Each occupied slot (non-null key) gives one pair of old key and new name, in slot order; empty
// slots are skipped. The result is WriteStepRecord's.
int RecordRenames(const VLIBSZHASH* map) {
  std::vector<std::pair<std::string, std::string>> renames;
  for (int i = 0; i < map->nSlot; ++i) {
    const VLIBSZHASHSLOT& slot = map->slot[i];
    if (slot.pszKey != nullptr) renames.emplace_back(slot.pszKey, slot.pszValue);
  }
  return WriteStepRecord(kUserRenameRecord, renames, kUnitUserSet);
}

void ForgetRenames() { RemoveStepRecord(kUserRenameRecord); }

// Carries the renames of a cut-short batch into shares and groups, then drops the record. A failed
// allocation, open or insert returns early and keeps the record for a later call.
void FinishRecordedRenames() {
  UniqueHash map(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!map) return;
  {
    // Only renames the account files hold are carried on: a batch killed
    // before its files were rewritten renamed nobody.
    const UniqueUserDb db(VALTUserDBOpen());
    if (!db) return;
    const accounts::RecordedRenames recorded(db.get());
    for (const auto& [old_key, new_name] : recorded.renames()) {
      if (HashSetValue(Lend(map), old_key.c_str(), new_name.c_str()) < 0) return;
    }
  }
  // With no renames recorded, only the record is dropped.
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
    // Failures above are only logged; the code is cleared and the saved error put back, so the
    // caller sees none of them.
    VLIBErrorSet(0);
    error.Restore();
  }
  // Reached even when a modify call failed, so those renames are not tried again.
  ForgetRenames();
}

}  // namespace valt::user
