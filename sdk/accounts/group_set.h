// The group change's pieces that the account change and the batch use: a
// group rename cut short carried on, and the change itself under held locks.
#ifndef VALT_SDK_ACCOUNTS_GROUP_SET_H_
#define VALT_SDK_ACCOUNTS_GROUP_SET_H_

#include <valt/group.h>

namespace valt::group {

// Carries a recorded group rename that the group files hold (the group of
// the recorded gid under the new name, the old one gone) into the shares'
// user lists and smb.conf; the record is removed once every rename it holds
// is carried or no longer held. The caller holds lock_pw, lock_gr and
// lock_smb exclusive. Failures are logged only.
void FinishRecordedGroupRename();

// VALTGroupSet's work for a caller that holds those locks and has finished
// what a change cut short left (accounts/account_change.h): the mail
// group's change inside a batch. 0, or -1.
int SetInChange(const char* old_name, VALTGROUP* group);

// VALTSmmspGroupSet's work, likewise for a caller that holds those locks:
// a net-backup account's membership of the mail group. 0, or -1.
int SmmspSetInChange(const char* old_name, const char* new_name, int operation);

}  // namespace valt::group

#endif  // VALT_SDK_ACCOUNTS_GROUP_SET_H_
