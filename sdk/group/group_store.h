// What the group store offers the account operations above it: self-freeing
// records and databases, and the in-place store of a group's members.
#ifndef VALT_SDK_GROUP_GROUP_STORE_H_
#define VALT_SDK_GROUP_GROUP_STORE_H_

#include <valt/group.h>

#include <string>

#include "base/handle.h"

namespace valt::group {

using UniqueGroupDb = Handle<VALTGroupDBClose>;
using UniqueGroup = Handle<VALTGroupFree>;

// Writes the ".name" record of the group of key in place, with the members
// given (only those that name known users are kept, as in every record), and
// leaves its gid and description records as they are: for a group that
// VALTGroupDBSet never changes ("users"), whose members still follow a user's
// rename. 0, or -1 with the code recorded.
int StoreInPlace(VALTGROUPDB* db, const std::string& key, VALTGROUP* group);

// True when every member of the record stays one item of the member list of
// its "/etc/group" line. The name has its own rule (VALTGroupIsValidName).
bool FitsGroupFile(const VALTGROUP& group);

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_STORE_H_
