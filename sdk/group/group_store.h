// What the group store offers the account operations above it: self-freeing
// records and databases, the calls that make group records with the member
// resolution they are given, and the in-place store of a group's members.
#ifndef VALT_SDK_GROUP_GROUP_STORE_H_
#define VALT_SDK_GROUP_GROUP_STORE_H_

#include <grp.h>
#include <valt/group.h>
#include <valt/user.h>

#include <string>

#include "base/handle.h"

namespace valt::group {

using UniqueGroupDb = Handle<VALTGroupDBClose>;
using UniqueGroup = Handle<VALTGroupFree>;

// The layer above's state of one cache build's resolution of members.
struct ListResolver;

// A group record keeps only the members that name known users, in their
// stored spelling. The users are another store's: the layer above passes in
// how they are looked at, and the group store calls it where it makes a
// record (a pack of one group, a build of the cache from "/etc/group").
struct MemberResolution {
  // The known users among the null-terminated names, as
  // VALTUserGetValidUserList (which opens the users itself).
  int (*resolve_names)(const char* const* names, char** list, int* cb_list);
  // A build opens one resolver for all its lines (the users opened once, and
  // whatever else the layer above reads once), and resolves each group's
  // comma list through it, as VALTUserGetValidUserList2 without a group
  // database. Null from open: the users cannot be opened (code recorded).
  ListResolver* (*open_list_resolver)();
  void (*close_list_resolver)(ListResolver* resolver);
  int (*resolve_list)(ListResolver* resolver, const char* list, char** resolved, int* cb_resolved);
  // The cache's rebuild with this resolution (VALTGroupDBRebuild), which the
  // check of an open cache runs when a group file has changed.
  int (*rebuild)();
};

// The public calls that make group records or may build the cache, each as
// the C function of the same name in valt/group.h with the resolution given;
// the account operations export them with theirs.
int GroupDBPackFromUnix(struct group* unix_group, char** text, int* cb_alloc,
                        const MemberResolution& members) noexcept;
int GroupDBSet(PVALTGROUPDB db, const char* old_key, int cb_old_key, PVALTGROUP group,
               const MemberResolution& members) noexcept;
int GroupDBBuild(PVALTGROUPDB db, const MemberResolution& members) noexcept;
int GroupDBOpenFile(PVALTGROUPDB* db, const char* prefix, const MemberResolution& members) noexcept;
PVALTGROUPDB GroupDBOpen(const MemberResolution& members) noexcept;
int GroupDBCheckAndRebuild(PVALTGROUPDB* db, const MemberResolution& members) noexcept;
int GroupDBRebuild(const MemberResolution& members) noexcept;
int GroupGet(const char* name, PVALTGROUP* group, const MemberResolution& members) noexcept;

// Writes the ".name" record of the group of key in place, with the members
// given (only those that name known users are kept, as in every record), and
// leaves its gid and description records as they are: for a group that
// VALTGroupDBSet never changes ("users"), whose members still follow a user's
// rename. 0, or -1 with the code recorded.
int StoreInPlace(VALTGROUPDB* db, const std::string& key, VALTGROUP* group,
                 const MemberResolution& members);

// True when every member of the record stays one item of the member list of
// its "/etc/group" line. The name has its own rule (VALTGroupIsValidName).
bool FitsGroupFile(const VALTGROUP& group);

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_STORE_H_
