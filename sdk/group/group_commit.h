// How the group store's text files are committed as one set.
#ifndef VALT_SDK_GROUP_GROUP_COMMIT_H_
#define VALT_SDK_GROUP_GROUP_COMMIT_H_

#include <valt/lock.h>

#include "db/cache_dump.h"

namespace valt::group {

// The group files ("/etc/group", "/etc/group_desc") are committed as one
// set under this marker; the cache built from them is "/tmp/.db.group".
inline constexpr DumpCommit kGroupCommit = {"/usr/valt/etc/private/group.commit", "/tmp/.db.group",
                                            VALT_LOCK_DIR "lock_groupdb_build"};

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_COMMIT_H_
