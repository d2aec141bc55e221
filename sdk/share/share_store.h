// What the share store offers the account operations above it: a changed
// share's record held by value, and self-freeing records, databases, lists and
// hashes.
#ifndef VALT_SDK_SHARE_SHARE_STORE_H_
#define VALT_SDK_SHARE_SHARE_STORE_H_

#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>

#include <string>

#include "base/handle.h"

namespace valt::share {

// Adds or replaces a share as VALTShareDBSet does, without its check of the
// texts against smb.conf's lines: for records whose texts come from smb.conf
// or the cache as they are (the build, a rename carried into the user
// lists), which are kept as the configuration holds them. 0, or -1.
int StoreShare(VALTSHAREDB* db, const char* old_name, const VALTSHARE& share);

// A share's record held by value. A walk over the share database that
// changes shares keeps their new records until it is over, so that its
// cursor never runs over records being rewritten, and then stores them.
struct ChangedShare {
  std::string name, comment, path, invalid_users, write_list, read_list;
  int type = 0;
  int browseable = 0;

  // VALTShareDBSet of the record under its name.
  int Store(VALTSHAREDB* db) {
    VALTSHARE share{};
    share.szName = name.data();
    share.szComment = comment.data();
    share.szPath = path.data();
    share.szInvalidUsers = invalid_users.data();
    share.szWriteList = write_list.data();
    share.szReadList = read_list.data();
    share.fType = type;
    share.fBrowseable = browseable;
    return StoreShare(db, name.c_str(), share);
  }
};

using UniqueShare = Handle<VALTShareFree>;
using UniqueShareDb = Handle<VALTShareDBClose>;
using UniqueList = Handle<VLIBSzListFree>;
using UniqueHash = Handle<VLIBSzHashFree>;

}  // namespace valt::share

#endif  // VALT_SDK_SHARE_SHARE_STORE_H_
