// What the group cache's files share: its file set, its build lock and the
// reading of the group text files.
#ifndef VALT_SDK_GROUP_GROUP_CACHE_H_
#define VALT_SDK_GROUP_GROUP_CACHE_H_

#include <valt/group.h>
#include <valt/lock.h>

#include <string>
#include <string_view>

#include "group_internal.h"

namespace valt::group {

// The cache's files, in the order a rebuild renames them.
inline constexpr const char* kCacheSuffixes[] = {".name", ".desc", ".id"};

// Builds of the group cache, in this process and others, one at a time.
inline constexpr char kBuildLockPath[] = VALT_LOCK_DIR "lock_groupdb_build";

// The bytes a name is upper-cased into: for a line of "/etc/group", of
// "/etc/group_desc", and for a domain group.
inline constexpr int kGroupKeySize = 129;
inline constexpr int kDescKeySize = 128;
inline constexpr int kDomainKeySize = 256;

// Opens the three files prefix + suffix (".id" with duplicate keys). Missing
// files are created (and marked live, deprecated flag 0) only when create is
// true, and *created tells whether any was. Null on failure, logged, with
// the database layer's code recorded.
UniqueGroupDb OpenGroupDbFiles(const char* prefix, bool create, bool* created);

// What one line of "/etc/group" is, read as text (it ends at its first NUL):
// a comment ('#' first), a line of fewer than three ':', a name that cannot
// be upper-cased into kGroupKeySize bytes, a gid field that is no number
// (atoi gives 0 and it does not begin with '0'), or a group.
enum class GroupLine { kComment, kShort, kBadName, kBadGid, kGroup };

// The parts of a group line.
struct GroupLineParts {
  std::string name;     // the text before the first ':'
  std::string key;      // its upper-cased form, without the NUL (kGroup only)
  std::string head;     // name, password and gid fields as read, without a ':' after them
  int gid = 0;          // the gid field read like the device's atoi
  std::string members;  // the text behind the third ':'
};

// Splits one line (without its newline). The parts are set as far as the
// kind: name for kBadName and on, head, gid and members for kBadGid and
// kGroup, key for kGroup.
GroupLine SplitGroupLine(std::string_view line, GroupLineParts* parts);

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_CACHE_H_
