/*
 * Finishes, under the account locks, what an earlier account change left half done, and records
 * and carries user renames. Begin takes the locks through its HeldLock and passes the lock bits of
 * its mask to FinishCutChanges. That function finishes cut user and group commits; only when the
 * password, group and Samba locks are all held does it carry recorded user renames and then finish
 * a recorded group rename. FinishCutChangesOfHeldLocks serves callers that already hold locks, and
 * takes the three locks only when a rename record exists. RecordUserRenames writes the record
 * before a batch commits, and CarryUserRenames applies the renames, forgetting the record once
 * both edits succeed.
 */
#include "accounts/account_change.h"

#include <sys/file.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <string>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/group_set.h"
#include "accounts/rename_record.h"
#include "base/held_lock_files.h"
#include "db/cache_dump.h"
#include "group/group_commit.h"
#include "group/group_store.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_commit.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

constexpr char kUnitUserDump[] = "user_db_dump";
constexpr char kUnitGroupDump[] = "group_db_dump";
// Renames carried on for a cut batch are logged as the batch's.
constexpr char kUnitUserSet[] = "user_set";
// Carrying renames edits the user, group and Samba files, so it needs all three locks.
constexpr int kRenameLocks = VALT_LOCK_PW | VALT_LOCK_GR | VALT_LOCK_SMB;

// Carries the recorded renames that the user files hold into the shares and
// groups; a record of which they hold none is dropped.
void CarryHeldUserRenames(const RenameRecord& record, const std::vector<RecordedRename>& renames) {
  // An allocation failure returns quietly and leaves the record for the next change.
  user::UniqueHash map(PslVLIBSzHashAlloc(user::kWorkBlockSize));
  if (!map) return;
  {
    // The user handle closes at the end of this block, before any rename is carried or the record
    // forgotten.
    const user::UniqueUserDb users(user::UserDBOpen());
    if (!users) return;
    for (const RecordedRename& rename : renames) {
      // Renames that the user files do not hold are left out of the map.
      if (!UserRenameHeld(users.get(), rename)) continue;
      if (HashSetValue(Lend(map), rename.old_name.c_str(), rename.new_name.c_str()) < 0) return;
    }
  }
  // When the files hold none of the recorded renames there is nothing to carry, so the record is
  // dropped.
  if (map.get()->nUsed == 0) {
    record.Forget();
    return;
  }
  SysLog(LOG_WARNING, "%s:%d carrying %d renames of a batch cut short into shares and groups",
         kUnitUserSet, __LINE__, map.get()->nUsed);
  // The result goes unchecked: CarryUserRenames logs its own failures and keeps the record unless
  // both edits succeed.
  CarryUserRenames(map.get(), kUnitUserSet);
}

// The recorded renames of a batch cut short, carried on; what fails is
// logged and left to the next change, and the caller's error state stays.
void CarryRecordedUserRenames() {
  const RenameRecord record(RenameKind::kUsers);
  const std::vector<RecordedRename> renames = record.Read();
  if (renames.empty()) return;
  // The caller's error code is saved before the carrying can overwrite it, and put back
  // afterwards.
  const SavedError error;
  CarryHeldUserRenames(record, renames);
  VLIBErrorSet(0);
  error.Restore();
}

bool HeldExclusive(const char* path) {
  const HeldLockFile& file = HeldLockFileAt(path);
  return file.held() && (file.mode & LOCK_EX) != 0;
}

}  // namespace

bool AccountChange::Begin(int mask, const char* unit, int line) {
  if (!lock_.Take(mask)) {
    Fail(ERR_LOCK_FAILED, unit, line);
    return false;
  }
  // Operation bits are masked off so that FinishCutChanges sees only the lock-file bits.
  FinishCutChanges(mask & ~VALT_LOCK_OPERATION_MASK);
  return true;
}

void FinishCutChanges(int mask) {
  if ((mask & VALT_LOCK_PW) != 0) FinishDumpCommit(user::kUserCommit, kUnitUserDump);
  if ((mask & VALT_LOCK_GR) != 0) FinishDumpCommit(group::kGroupCommit, kUnitGroupDump);
  // A mask with only the password lock finishes the user commit and stops here.
  if ((mask & kRenameLocks) != kRenameLocks) return;
  CarryRecordedUserRenames();
  group::FinishRecordedGroupRename();
}

void FinishCutChangesOfHeldLocks() {
  // A process holding neither lock exclusively is only reading, so nothing is finished for it.
  if (!HeldExclusive(VALT_LOCK_DIR "lock_pw") && !HeldExclusive(VALT_LOCK_DIR "lock_gr")) return;
  if (RenameRecord(RenameKind::kUsers).Read().empty() &&
      RenameRecord(RenameKind::kGroup).Read().empty()) {
    return;
  }
  const SavedError error;
  HeldLock lock;
  // If the three rename locks cannot be taken, the renames stay recorded for a later change.
  if (!lock.Take(kRenameLocks | VALT_LOCK_EXCLUSIVE)) {
    SysLog(LOG_WARNING, "%s:%d renames cut short not carried on: the account locks are busy",
           kUnitUserSet, __LINE__);
  } else {
    FinishCutChanges(kRenameLocks);
    lock.Release(kUnitUserSet, __LINE__);
  }
  VLIBErrorSet(0);
  error.Restore();
}

int RecordUserRenames(VALTUSERDB* users, const VLIBSZHASH* map, const char* unit) {
  std::vector<RecordedRename> renames;
  for (int i = 0; i < map->nSlot; ++i) {
    const VLIBSZHASHSLOT& slot = map->slot[i];
    // Empty slots of the hash are skipped.
    if (slot.pszKey == nullptr) continue;
    // The new name is upper-cased to the key size for the lookup. A name that cannot be converted,
    // or a user that cannot be read, stops the call before anything is written.
    const std::optional<std::string> new_key = user::UpperInto(slot.pszValue, user::kKeySize);
    VALTUSER* raw = nullptr;
    if (!new_key || VALTUserDBGet(users, new_key->c_str(), &raw) != 0) {
      SysLog(LOG_ERR, "%s:%d the renamed user [%s] cannot be read. valterr=0x%04X", unit, __LINE__,
             slot.pszValue, VLIBErrorGet());
      return -1;
    }
    const user::UniqueUser renamed(raw);
    // The uid read from the renamed user goes into the record beside the old and new names.
    renames.push_back({slot.pszKey, slot.pszValue, renamed->uid});
  }
  return RenameRecord(RenameKind::kUsers).Write(renames, unit);
}

bool CarryUserRenames(const VLIBSZHASH* map, const char* unit) {
  bool carried = true;
  // Both edits are tried even when the first fails, so one failure does not keep the other from
  // being applied.
  if (user::ModifySmbConf(map) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTUserModifySmbConf failed. valterr=0x%04X", unit, __LINE__,
           VLIBErrorGet());
    carried = false;
  }
  if (user::ModifyGroup(map) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTUserModifyGroup failed. valterr=0x%04X", unit, __LINE__,
           VLIBErrorGet());
    carried = false;
  }
  if (carried) RenameRecord(RenameKind::kUsers).Forget();
  return carried;
}

}  // namespace valt::accounts
