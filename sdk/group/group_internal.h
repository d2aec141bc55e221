// What the group unit's files share: unit names, paths, keys and handles.
#ifndef VALT_SDK_GROUP_GROUP_INTERNAL_H_
#define VALT_SDK_GROUP_GROUP_INTERNAL_H_

#include <valt/group.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../db/bdb_text.h"
#include "group_store.h"

namespace valt::group {

inline constexpr char kUnitAlloc[] = "group_alloc";
inline constexpr char kUnitUnpack[] = "group_db_unpack";
inline constexpr char kUnitPack[] = "group_db_pack";
inline constexpr char kUnitToUnixGroup[] = "group_to_unix_group";
inline constexpr char kUnitOpen[] = "group_db_open";
inline constexpr char kUnitCheckExists[] = "group_db_check_exists";
inline constexpr char kUnitGetByCursor[] = "group_db_get_by_cursor";
inline constexpr char kUnitSet[] = "group_db_set";
inline constexpr char kUnitDelete[] = "group_db_delete";
inline constexpr char kUnitFreeGid[] = "group_get_free_gid";
inline constexpr char kUnitBuild[] = "group_db_build";
inline constexpr char kUnitDomainBuild[] = "group_db_domain_build";
inline constexpr char kUnitSyncTime[] = "group_db_conf_sync_time_set";
inline constexpr char kUnitCheck[] = "group_db_check_and_rebuild";
inline constexpr char kUnitRebuild[] = "group_db_rebuild";
inline constexpr char kUnitDump[] = "group_db_dump";
inline constexpr char kUnitRename[] = "group_rename_temp_files";
inline constexpr char kUnitRemove[] = "group_remove_temp_files";
inline constexpr char kUnitGet[] = "group_get";

// The group text files and the dump's temporary files beside them.
inline constexpr char kGroupPath[] = "/etc/group";
inline constexpr char kGroupDescPath[] = "/etc/group_desc";
inline constexpr char kGroupTmpPath[] = "/etc/group_tmp";
inline constexpr char kGroupDescTmpPath[] = "/etc/group_desc.tmp";

// The cache's file prefixes.
inline constexpr char kLivePrefix[] = "/tmp/.db.group";
inline constexpr char kTmpPrefix[] = "/tmp/.db.group.tmp";

// A domain group's name holds the domain, a backslash and the group's name.
inline bool IsDomainName(std::string_view name) { return name.find('\\') != name.npos; }

// The key of a name: its upper-cased form without the NUL, or nothing when
// it cannot be upper-cased into `size` bytes with its NUL (the code, if any,
// is recorded).
inline std::optional<std::string> KeyOf(const char* name, int size) { return UpperKey(name, size); }

// The password field of every group: the system's struct group points here.
inline char kShadowedPassword[] = "x";

// Gids below this are system groups, which are never deleted.
inline constexpr unsigned kFirstGid = VALT_GROUP_FIRST_GID;

// The key text of an upper-cased name that a caller passes with its length
// (without the NUL): nothing, with ERR_BAD_PARAMETER recorded for unit and
// line, when the length is negative or beyond the text, which is never read
// past.
std::optional<std::string> CallerKey(const char* key, int cb_key, const char* unit, int line);

// What a removal of the group of key would meet: 0 when the group may be
// removed, its gid in *gid; 1 for a system group (ERR_GROUP_NOT_DELETABLE
// recorded); -1 with ERR_GROUP_NOT_FOUND, the database's or the unpacking's
// code, or no code for a domain group's key.
int CheckDeletable(VALTGROUPDB* db, const std::string& key, int* gid);
// Removes the group's own gid record (another group's record of the same gid
// stays), then its ".name" and ".desc" records; records that are not there
// are no failure; the caller has marked the database changing. 0, or -1 at
// the first failure.
int RemoveGroup(VALTGROUPDB* db, const std::string& key, int gid);

// Makes the database stale on the disk (every sync time 0, synced) before a
// change writes its first record, so that a change cut short before its dump
// is never taken as current: called by every writer of a live database.
// 0, or -1 (logged, code recorded): the change must not go on.
int MarkGroupDbChanging(VALTGROUPDB* db);

// The modification times of "/etc/group" and "/etc/group_desc".
struct GroupFileTimes {
  time_t group = 0;
  time_t desc = 0;
};
// Stores the times as the database's sync times (".id" and ".name" from the
// group file, ".desc" from the description file), so that the cache counts
// as built from those files. 0, or -1 (logged, code recorded with the sync
// time's unit).
int StampGroupDb(VALTGROUPDB* db, const GroupFileTimes& times);

}  // namespace valt::group

#endif  // VALT_SDK_GROUP_GROUP_INTERNAL_H_
