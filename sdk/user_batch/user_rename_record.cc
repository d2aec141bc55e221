// The record of a batch's renames whose later steps are still to do.
#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/hash.h>
#include <valt/user.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/io.h"
#include "base/open_regular.h"
#include "base/replace.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"
#include "user_batch/user_set_internal.h"

namespace valt::user {
namespace {

// Beside the password files, in the folder only root may write.
constexpr char kRecordPath[] = "/usr/valt/etc/private/rename.pending";

// Reads the record: each rename's upper-cased old name and new name.
// Nothing when there is no record, or none that can be trusted or is whole.
std::vector<std::pair<std::string, std::string>> ReadRecord() {
  const TrustRules rules = {.follow_link = false,
                            .single_name = true,
                            .owner = geteuid(),
                            .not_writable_by_others = true};
  RegularFile file = OpenTrusted(kRecordPath, O_RDONLY | O_NOFOLLOW, rules);
  if (!file.fd) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ReadFull(file.fd.get(), buffer, sizeof buffer);
    if (got < 0) return {};
    text.append(buffer, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof buffer) break;
  }
  return ParseLinePairs(text).value_or(std::vector<std::pair<std::string, std::string>>());
}

bool IsUser(VALTUSERDB* db, const std::string& key) {
  return VALTUserDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1;
}

}  // namespace

int RecordRenames(const VLIBSZHASH* map) {
  std::string text;
  for (int i = 0; i < map->nSlot; ++i) {
    const VLIBSZHASHSLOT& slot = map->slot[i];
    if (slot.pszKey == nullptr) continue;
    text.append(slot.pszKey).append("\n").append(slot.pszValue) += '\n';
  }
  if (unlink(kRecordPath) != 0 && errno != ENOENT) {
    SysLog(LOG_ERR, "%s:%d unlink [%s] failed. errno=%d/%m", kUnitUserSet, __LINE__, kRecordPath,
           errno);
    return -1;
  }
  const ReplaceResult written = CreateNewFile(kRecordPath, text, 0600);
  if (written.ok()) return 0;
  SysLog(LOG_ERR, "%s:%d %s [%s] failed. errno=%d", kUnitUserSet, __LINE__, written.call,
         kRecordPath, written.error);
  return -1;
}

void ForgetRenames() {
  if (unlink(kRecordPath) == 0) SyncParentDirectory(kRecordPath);
}

void FinishRecordedRenames() {
  const std::vector<std::pair<std::string, std::string>> renames = ReadRecord();
  if (renames.empty()) {
    ForgetRenames();
    return;
  }
  UniqueHash map(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!map) return;
  {
    // Only renames the account files hold are carried on: a batch killed
    // before its files were rewritten renamed nobody.
    const UniqueUserDb db(VALTUserDBOpen());
    if (!db) return;
    for (const auto& [old_key, new_name] : renames) {
      const std::optional<std::string> new_key = UpperInto(new_name.c_str(), kKeySize);
      if (!new_key || !IsUser(db.get(), *new_key)) continue;
      if (*new_key != old_key && IsUser(db.get(), old_key)) continue;
      if (HashSetValue(Lend(map), old_key.c_str(), new_name.c_str()) < 0) return;
    }
  }
  if (map.get()->nUsed > 0) {
    SysLog(LOG_WARNING, "%s:%d carrying %d renames of a batch cut short into shares and groups",
           kUnitUserSet, __LINE__, map.get()->nUsed);
    const SavedError error;
    if (VALTUserModifySmbConf(map.get()) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTUserModifySmbConf failed. valterr=0x%04X", kUnitUserSet, __LINE__,
             VLIBErrorGet());
    }
    if (VALTUserModifyGroup(map.get()) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTUserModifyGroup failed. valterr=0x%04X", kUnitUserSet, __LINE__,
             VLIBErrorGet());
    }
    VLIBErrorSet(0);
    error.Restore();
  }
  ForgetRenames();
}

}  // namespace valt::user
