// How the user store's text files are committed as one set.
#ifndef VALT_SDK_USER_USER_COMMIT_H_
#define VALT_SDK_USER_USER_COMMIT_H_

#include <valt/lock.h>

#include "db/cache_dump.h"

namespace valt::user {

// The account files ("/etc/passwd", "/etc/shadow", "/etc/mail" and
// smbpasswd) are committed as one set under this marker, in the folder only
// root may write; the cache built from them is "/tmp/.db.user".
inline constexpr DumpCommit kUserCommit = {"/usr/valt/etc/private/passwd.commit", "/tmp/.db.user",
                                           VALT_LOCK_DIR "lock_userdb_build"};

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_COMMIT_H_
