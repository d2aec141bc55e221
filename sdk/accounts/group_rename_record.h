// A group rename whose share lists a killed call did not rewrite: what the
// next call that changes accounts carries out first.
#ifndef VALT_SDK_ACCOUNTS_GROUP_RENAME_RECORD_H_
#define VALT_SDK_ACCOUNTS_GROUP_RENAME_RECORD_H_

namespace valt::group {

// Carries a recorded group rename that the group files hold (the new group
// there, the old one gone) into the shares' user lists and smb.conf, then
// removes the record. The caller holds lock_pw, lock_gr and lock_smb
// exclusive. Failures are logged only.
void FinishRecordedGroupRename();

}  // namespace valt::group

#endif  // VALT_SDK_ACCOUNTS_GROUP_RENAME_RECORD_H_
