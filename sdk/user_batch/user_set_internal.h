// What the batch change of users shares with its later steps: the batch's
// unit, and the side effects of one written entry.
#ifndef VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_
#define VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_

#include <valt/hash.h>
#include <valt/user.h>

namespace valt::user {

inline constexpr char kUnitUserSet[] = "user_set";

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

}  // namespace valt::user

#endif  // VALT_SDK_USER_BATCH_USER_SET_INTERNAL_H_
