// What the share store offers the account operations above it: a changed
// share's record held by value, and self-freeing records, databases, lists and
// hashes.
#ifndef VALT_SDK_SHARE_SHARE_STORE_H_
#define VALT_SDK_SHARE_SHARE_STORE_H_

#include <valt/group.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>
#include <valt/user.h>

#include <cstdio>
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

// A share's user lists keep only the names of known users and groups, in
// their stored spelling. The users and groups are other stores': the layer
// above passes in how they are looked at, and the share store calls it where
// it makes a record from smb.conf.
struct ListResolution {
  // The group and user databases a resolution looks at, as VALTGroupDBOpen,
  // VALTGroupDBClose, VALTUserDBOpen and VALTUserDBClose.
  VALTGROUPDB* (*open_groups)();
  void (*close_groups)(VALTGROUPDB* groups);
  VALTUSERDB* (*open_users)();
  void (*close_users)(VALTUSERDB* users);
  // The known names among the null-terminated names, as UserIGetValidUserList.
  int (*resolve_names)(const char* const* names, char** list, int* cb_list, VALTGROUPDB* groups,
                       VALTUSERDB* users);
  // The cache's rebuild with this resolution (ShareDBRebuild), which the
  // check of an open cache runs when smb.conf has changed.
  int (*rebuild)();
};

// The public calls that make share records from smb.conf or may build the
// cache, each as the C function of the same name in valt/share.h with the
// resolution given; the account operations export them with theirs.
PVALTSHARE ShareAllocFromConf(const char* name, const VLIBSZHASH* hash,
                              const ListResolution& lists) noexcept;
int ShareDBBuild(FILE* conf, PVALTSHAREDB db, const ListResolution& lists) noexcept;
int ShareDBOpen(PVALTSHAREDB* db, const char* path, const ListResolution& lists) noexcept;
PVALTSHAREDB ShareDBOpenDefault(const ListResolution& lists) noexcept;
int ShareDBCheckAndRebuild(PVALTSHAREDB* db, const ListResolution& lists) noexcept;

// Builds a new cache beside the live one and renames it over the live file:
// the rebuild a check runs, inside its call. 0, or -1 with the code recorded.
int ShareDBRebuild(const ListResolution& lists);

using UniqueShare = Handle<VALTShareFree>;
using UniqueShareDb = Handle<VALTShareDBClose>;
using UniqueList = Handle<VLIBSzListFree>;
using UniqueHash = Handle<VLIBSzHashFree>;

}  // namespace valt::share

#endif  // VALT_SDK_SHARE_SHARE_STORE_H_
