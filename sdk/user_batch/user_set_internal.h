// What the batch change of users shares with its later steps: the units of
// the batch and its two rename passes, and the side effects of one written
// entry.
#ifndef VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_
#define VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_

#include <valt/hash.h>
#include <valt/user.h>

namespace valt::user {

inline constexpr char kUnitUserSet[] = "user_set";
inline constexpr char kUnitModifySmbConf[] = "user_modify_smb_conf";
inline constexpr char kUnitModifyGroup[] = "user_modify_group";

// What names a user outside the account files, brought into step with one
// written entry of a batch (old_name null for a new user): the admin's web
// password, the AFP guest login and the net-backup account with its smmsp
// membership. password_kept: the record's password field is the stored
// MD5-crypt text, so no clear password is at hand. Failures are only logged.
void BringIntoStep(const char* old_name, const VALTUSER& user, bool password_kept);

// True unless the entry writes the admin's web password (a new clear
// password of "admin") and that password would not stay the rest of its
// line in the web server's password file: a line break, or a line longer
// than the line buffer of 256 bytes.
bool FitsWebPasswordFile(const VALTUSER& user, bool password_kept);

// The renames of a batch whose later steps (the share lists and smb.conf,
// the group members) are not done yet: recorded, synced, before the account
// files are rewritten, and forgotten once the steps are done. A batch killed
// in between leaves the record, and the next batch carries the steps out
// before anything else; until then the groups and shares keep the old names
// as written (accounts/recorded_renames.h), never dropping them.
// Records the renames of map (key: the upper-cased old name, value: the new
// name); 0, or -1 (logged).
int RecordRenames(const VLIBSZHASH* map);
// Removes the record.
void ForgetRenames();
// Carries a recorded batch's renames that the account files hold into the
// shares and groups, then removes the record. The caller holds lock_pw,
// lock_gr and lock_smb exclusive.
void FinishRecordedRenames();

}  // namespace valt::user

#endif  // VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_
