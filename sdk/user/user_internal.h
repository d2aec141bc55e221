// What the user unit's files share: unit names, the keys of the database
// files and the blocks the database layer hands out.
#ifndef VALT_SDK_USER_USER_INTERNAL_H_
#define VALT_SDK_USER_USER_INTERNAL_H_

#include <valt/db.h>
#include <valt/error.h>
#include <valt/user.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../db/bdb_text.h"
#include "../file/fields.h"
#include "base/decimal.h"
#include "base/handle.h"
#include "user_store.h"

namespace valt::user {

inline constexpr char kUnitAlloc[] = "user_alloc";
inline constexpr char kUnitOpen[] = "user_db_open";
inline constexpr char kUnitCheckExists[] = "user_db_check_exists";
inline constexpr char kUnitGet[] = "user_db_get";
inline constexpr char kUnitUnpack[] = "user_db_unpack";
inline constexpr char kUnitFreeUid[] = "user_get_free_uid";
inline constexpr char kUnitDump[] = "user_db_dump";
inline constexpr char kUnitRename[] = "user_rename_tmp_files";
inline constexpr char kUnitRemove[] = "user_remove_tmp_files";
inline constexpr char kUnitSyncTime[] = "user_db_conf_sync_time_set";
inline constexpr char kUnitBuild[] = "user_db_build";
inline constexpr char kUnitDomainBuild[] = "user_db_domain_build";
inline constexpr char kUnitCheck[] = "user_db_check_and_rebuild";
inline constexpr char kUnitRebuild[] = "user_db_rebuild";

// The account text files.
inline constexpr char kPasswdPath[] = "/etc/passwd";
inline constexpr char kShadowPath[] = "/etc/shadow";
inline constexpr char kMailPath[] = "/etc/mail";
inline constexpr char kSmbPasswdPath[] = "/usr/valt/etc/private/smbpasswd";

// The dump's temporary files beside them.
inline constexpr char kPasswdTmpPath[] = "/etc/passwd.tmp";
inline constexpr char kShadowTmpPath[] = "/etc/shadow.tmp";
inline constexpr char kMailTmpPath[] = "/etc/mail.tmp";
inline constexpr char kSmbPasswdTmpPath[] = "/usr/valt/etc/private/smbpasswd.tmp";

// The key of a name (its upper-cased form, without the NUL), or nothing when
// it cannot be upper-cased into kKeySize bytes (the code is recorded).
inline std::optional<std::string> KeyOf(const char* name) { return UpperKey(name, kKeySize); }

// The uid index's key: "%06d" cut to 6 characters, and its NUL.
inline std::array<char, 7> UidKey(int uid) { return IdKey(uid); }

// Opens the five files prefix + suffix. Missing files are created (and
// marked live, deprecated flag 0) only when create is true, and *created
// tells whether any was. The shadow and smbpasswd caches are 0600. Null on
// failure, with the database layer's code recorded and logged.
UniqueUserDb OpenUserDbFiles(const char* prefix, bool create, bool* created);

// What one line of an account file stored whole (shadow, mail, smbpasswd) is:
// a comment ('#' first), a line without a separator byte (no name), a name
// that cannot be upper-cased into kKeySize bytes, or a user's line, whose key
// (the upper-cased text before the first separator byte, without its NUL) is
// set. The record is always set to the line up to its first NUL, if any.
enum class AccountLine { kComment, kNoName, kBadName, kLine };
AccountLine SplitAccountLine(std::string_view line, std::string_view separator, std::string* key,
                             std::string* record);

// A domain user's name is upper-cased into this many bytes.
inline constexpr int kDomainKeySize = 984;

// What one output line of "wbinfo -u" is: its error line, a line without a
// name (no ':'), a name that holds a NUL or cannot be upper-cased into
// kDomainKeySize bytes, or a domain user, whose key (the upper-cased text
// before the last ':', without its NUL) and passwd record "%s:x:-1:-1:::"
// are set.
enum class WbinfoLine { kError, kNoName, kBadName, kUser };
WbinfoLine ParseWbinfoLine(std::string_view line, std::string* key, std::string* record);

// Stores the modification time of each account file as the sync time of the
// database files built from it. 0, or -1 (logged).
int UserDbConfSyncTimeSet(VALTUSERDB* db);

// Makes the database stale on the disk (every sync time 0, synced) before a
// change writes its first record, so that a change cut short before its dump
// is never taken as current: called by every writer of a live database.
// 0, or -1 (logged, code recorded): the change must not go on.
int MarkUserDbChanging(VALTUSERDB* db);

}  // namespace valt::user

#endif  // VALT_SDK_USER_USER_INTERNAL_H_
