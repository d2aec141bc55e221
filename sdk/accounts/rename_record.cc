/*
 * Keeps the pending-rename records as files of three-line entries (old name, new name, id) and
 * checks whether the account files already hold each rename. Write builds the whole text first,
 * then replaces the file with mode 0600, moving a directory at the path aside beforehand. Read
 * takes only a record that ReadOwnRecord reports as read, and parses it whole or not at all.
 * Forget unlinks the file and syncs its folder. UserRenameHeld and GroupRenameHeld match the
 * renamed account by its id, so a record never applies to another account of that name.
 */
#include "accounts/rename_record.h"

#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>

#include <charconv>
#include <optional>
#include <string_view>

#include "base/move_aside.h"
#include "base/replace.h"
#include "db/bdb_text.h"
#include "db/cache_dump.h"
#include "group/group_call.h"
#include "group/group_store.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"

namespace valt::accounts {
namespace {

constexpr char kUserRenamePath[] = "/usr/valt/etc/private/rename.pending";
constexpr char kGroupRenamePath[] = "/usr/valt/etc/private/group_rename.pending";
// A rename is three lines: the old name, the new name and the id.
constexpr int kLinesPerRename = 3;

// Yields an id only when the whole text is an int: "1027" gives 1027, while "", "12x" or an
// out-of-range value give nothing.
std::optional<int> IdOf(std::string_view text) {
  int id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return id;
}

// The renames of a record's text; nothing when it is no whole record.
std::optional<std::vector<RecordedRename>> Parse(std::string_view text) {
  const std::optional<std::vector<std::string_view>> lines = WholeLines(text);
  // A line count that is not a multiple of three, such as seven, means a rename was cut off, so
  // the whole record is refused.
  if (!lines || lines->size() % kLinesPerRename != 0) return {};
  std::vector<RecordedRename> renames;
  for (size_t i = 0; i < lines->size(); i += kLinesPerRename) {
    // One bad id line rejects every rename in the record, not just its own.
    const std::optional<int> id = IdOf((*lines)[i + 2]);
    if (!id) return {};
    renames.push_back({std::string((*lines)[i]), std::string((*lines)[i + 1]), *id});
  }
  return renames;
}

// The key of a group name; "" when it cannot be made.
std::string GroupKey(const std::string& name) {
  std::string key;
  // An empty key makes IsGroup false, so the rename counts as not held.
  return group::CallKeyOf(name.c_str(), &key) == group::CallKey::kKey ? key : std::string();
}

std::optional<int> GidOf(VALTGROUPDB* groups, const std::string& key) {
  DbBlock text;
  // A missing entry, or one that does not unpack, yields no gid, and that never equals a recorded
  // id.
  if (GetText(groups->pGRPName, key, &text) != 0) return {};
  VALTGROUP* raw = nullptr;
  if (VALTGroupDBUnpack(std::string(text.text()).c_str(), &raw) != 0) return {};
  const group::UniqueGroup group(raw);
  return group->gid;
}

bool IsGroup(VALTGROUPDB* groups, const std::string& key) {
  return !key.empty() &&
         VALTGroupDBCheckExists(groups, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

// A directory at the record's path is no record, and every write of one
// would fail on it: it is moved aside, and the record is then absent.
void MoveDirectoryAside(const char* path) {
  struct stat st;
  // lstat does not follow a symlink, so only a real directory is moved; a missing path or a plain
  // file is left alone.
  if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const MovedAside moved = MoveAside(path);
  if (moved.error != 0) {
    SysLog(LOG_ERR, "rename record [%s] is a directory that could not be moved aside. errno=%d",
           path, moved.error);
    return;
  }
  SysLog(LOG_WARNING, "rename record [%s] was a directory: moved aside", path);
}

}  // namespace

RenameRecord::RenameRecord(RenameKind kind)
    : path_(kind == RenameKind::kUsers ? kUserRenamePath : kGroupRenamePath) {}

int RenameRecord::Write(std::span<const RecordedRename> renames, const char* unit) const {
  std::string text;
  for (const RecordedRename& rename : renames) {
    text.append(rename.old_name).append("\n").append(rename.new_name).append("\n");
    text.append(std::to_string(rename.id)).append("\n");
  }
  MoveDirectoryAside(path_);
  ReplaceOptions options;
  options.mode = 0600;
  FileReplacement replacement;
  ReplaceResult result = replacement.Begin(path_, options);
  // Each step runs only after the previous ones succeeded, so the first failure's call and errno
  // are what get logged and coded.
  if (result.ok() && !replacement.Write(text)) {
    result = {ReplaceResult::Failure::kWrite, errno, "write", 0};
  }
  if (result.ok()) result = replacement.Commit();
  if (result.ok()) return 0;
  SysLog(LOG_ERR, "%s:%d %s [%s] failed. errno=%d", unit, __LINE__, result.call, path_,
         result.error);
  return Fail(DumpWriteCode(result.error), unit, __LINE__);
}

std::vector<RecordedRename> RenameRecord::Read() const {
  const OwnRecord record = ReadOwnRecord(path_);
  // An untrusted record gives no renames; a directory there is also moved aside so that a later
  // Write can replace it.
  if (record.state == OwnRecord::State::kUntrusted) MoveDirectoryAside(path_);
  if (record.state != OwnRecord::State::kRead) return {};
  const std::string& text = record.text;
  std::optional<std::vector<RecordedRename>> renames = Parse(text);
  if (!renames) {
    SysLog(LOG_WARNING, "rename record [%s] is not whole: its renames are not carried on", path_);
    return {};
  }
  return std::move(*renames);
}

void RenameRecord::Forget() const {
  // The folder is synced only after a successful unlink; a missing record is silently left.
  if (unlink(path_) == 0) SyncParentDirectory(path_);
}

bool UserRenameHeld(VALTUSERDB* users, const RecordedRename& rename) {
  const std::optional<std::string> new_key =
      user::UpperInto(rename.new_name.c_str(), user::kKeySize);
  // A name that cannot be keyed, or keys to empty, is never held.
  if (!new_key || new_key->empty()) return false;
  VALTUSER* raw = nullptr;
  if (VALTUserDBGet(users, new_key->c_str(), &raw) != 0) return false;
  const user::UniqueUser renamed(raw);
  // The uid stops a later account that took the new name: DAVE to carol recorded as 1027, while
  // carol has 1030, is not held.
  if (renamed->uid != rename.id) return false;
  // Equal keys mean a case-only rename, such as BOB to Bob, which is held even though the old name
  // still resolves.
  return *new_key == rename.old_name ||
         VALTUserDBCheckExists(users, rename.old_name.c_str(),
                               static_cast<int>(rename.old_name.size()), nullptr, 0) != 1;
}

bool GroupRenameHeld(VALTGROUPDB* groups, const RecordedRename& rename) {
  const std::string new_key = GroupKey(rename.new_name);
  const std::string old_key = GroupKey(rename.old_name);
  // Recorded crew to Staff with gid 65540, while Staff has 65536, fails here.
  if (old_key.empty() || !IsGroup(groups, new_key) || GidOf(groups, new_key) != rename.id) {
    return false;
  }
  return old_key == new_key || !IsGroup(groups, old_key);
}

}  // namespace valt::accounts
