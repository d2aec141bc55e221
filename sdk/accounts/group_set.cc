// Adding, changing and renaming one group, with the group files rewritten
// and a rename carried into the shares' user lists and the Samba
// configuration.
#include "accounts/group_set.h"

#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/lock.h>
#include <valt/share.h>
#include <valt/unicode.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/account_change.h"
#include "accounts/accounts_internal.h"
#include "accounts/cache_walk.h"
#include "accounts/rename_record.h"
#include "accounts/store_resolutions.h"
#include "base/fd.h"
#include "db/cache_currency.h"
#include "db/cache_files.h"
#include "group/group_call.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_store.h"

namespace valt::group {
namespace {

using share::ChangedShare;
using share::UniqueHash;
using share::UniqueShare;
using share::UniqueShareDb;

// The string hash of the share names a rename has handled.
constexpr int kHandledSize = 512;

// Room for the stored spelling of any name whose key fits kCallKeySize
// bytes: upper-casing never makes a UTF-8 text shorter than half its length.
constexpr int kStoredNameSize = 4 * kCallKeySize;

// The only reference "@old" that is a whole item of the comma list text
// (which ends in a comma): at its start or behind a comma, so that no other
// item that merely holds the pattern is changed.
size_t FindReference(std::string_view text, std::string_view pattern) {
  for (size_t at = text.find(pattern); at != text.npos; at = text.find(pattern, at + 1)) {
    if (at == 0 || text[at - 1] == ',') return at;
  }
  return text.npos;
}

int Replace(const char* list, char** out, const char* old_group, const char* new_group) {
  if (list[0] == '\0') {
    *out = const_cast<char*>(list);
    return 0;
  }
  // Every reference, the last one too, is matched with its comma, so that
  // "@grp" never matches the start of "@grpx".
  const std::string pattern = std::string("@") + old_group + ",";
  std::string text = std::string(list) + ",";
  const size_t at = FindReference(text, pattern);
  if (at == text.npos) {
    *out = const_cast<char*>(list);
    return 0;
  }
  text.replace(at, pattern.size(), std::string("@") + new_group + ",");
  text.pop_back();
  char* block = static_cast<char*>(std::malloc(text.size() + 1));
  if (block == nullptr) return Fail(ERR_OUT_OF_MEMORY, kUnitGroupSet, __LINE__);
  std::memcpy(block, text.c_str(), text.size() + 1);
  *out = block;
  return 1;
}

// The key of a name given to VALTGroupSet; 0, or -1.
int SetKeyOf(const char* name, std::string* key) {
  switch (CallKeyOf(name, key)) {
    case CallKey::kFailed:
      return -1;
    case CallKey::kTooLong:
      return Fail(ERR_BAD_GROUP_NAME, kUnitGroupSet, __LINE__);
    case CallKey::kKey:
      break;
  }
  return key->empty() ? Fail(ERR_BAD_PARAMETER, kUnitGroupSet, __LINE__) : 0;
}

// 1 when the key names a group, 0 when it does not, -1 when that cannot be
// read (a failed read never passes for an absent group).
int Exists(VALTGROUPDB* db, const std::string& key) {
  if (VALTGroupDBCheckExists(db, key.c_str(), static_cast<int>(key.size()), nullptr, 0) == 1) {
    return 1;
  }
  return VLIBErrorGet() == ERR_GROUP_NOT_FOUND ? 0 : -1;
}

// A change that never reached the dump must not stay in the cache, where
// lookups would see it and the next dump would write it: the cache is made
// stale, so the next open rebuilds it from the files.
void ForgetChange(VALTGROUPDB* db) {
  SysLog(LOG_ERR, "%s:%d group change not written: the group cache will be rebuilt", kUnitGroupSet,
         __LINE__);
  const SavedError error;
  VALTBDB* const files[] = {db->pGRPName, db->pGRPGID, db->pGRPDesc};
  MarkCacheFilesStale(files, kUnitGroupSet);
  error.Restore();
}

// A text that ReplaceGrpInString handed out: freed unless it is the list.
class ListText {
 public:
  explicit ListText(const char* list) : list_(list) {}
  ListText(const ListText&) = delete;
  ListText& operator=(const ListText&) = delete;
  ~ListText() {
    if (text_ != list_) std::free(text_);
  }
  char** out() { return &text_; }
  const char* text() const { return text_; }

 private:
  const char* list_;
  char* text_ = nullptr;
};

// Carries the rename of old_name to new_name into the user lists of every
// share of the open share database, then writes the Samba configuration.
// True when every step succeeded.
bool RenameInShares(VALTSHAREDB* db, const char* old_name, const char* new_name) {
  UniqueHash handled(PslVLIBSzHashAlloc(kHandledSize));
  if (!handled) {
    Fail(ERR_OUT_OF_MEMORY, kUnitGroupSet, __LINE__);
    return false;
  }
  bool any_share = false;
  UniqueShare share;
  const auto next = [&] {
    const int read =
        CursorStep(&share, [&](VALTSHARE** raw) { return VALTShareDBCursorGet(db, raw); });
    // Only the end ends the walk well: a failed read would leave the
    // remaining shares naming the old group.
    if (read < 0) {
      SysLog(LOG_ERR, "%s:%d VALTShareDBCursorGet failed. valterr=0x%04X", kUnitGroupSet, __LINE__,
             VLIBErrorGet());
    }
    return read;
  };
  const auto visit = [&](std::vector<ChangedShare>* changed) {
    if (share->szName == nullptr || share->szName[0] == '\0') return true;
    if (SzVLIBSzHashGetValue(handled.get(), share->szName) != nullptr) return true;
    any_share = true;
    if (HashSetValue(Lend(handled), share->szName, share->szName) < 0) {
      SysLog(LOG_ERR, "%s:%d HashSetValue failed.", kUnitGroupSet, __LINE__);
      return false;
    }
    const char* lists[] = {share->szInvalidUsers, share->szWriteList, share->szReadList};
    ListText texts[] = {ListText(lists[0]), ListText(lists[1]), ListText(lists[2])};
    bool replaced = false;
    for (int i = 0; i < 3; ++i) {
      const int result = ReplaceGrpInString(lists[i], texts[i].out(), old_name, new_name);
      if (result == -1) {
        SysLog(LOG_ERR, "%s:%d ReplaceGrpInString fail VALTErr=[0x%04X]", kUnitGroupSet, __LINE__,
               VLIBErrorGet());
        return false;
      }
      replaced = replaced || result == 1;
    }
    if (replaced) {
      changed->push_back({share->szName, share->szComment, share->szPath, texts[0].text(),
                          texts[1].text(), texts[2].text(), share->fType, share->fBrowseable});
    }
    return true;
  };
  const auto store = [&](ChangedShare& one) {
    if (one.Store(db) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTShareDBSet failed. valterr=0x%04X", kUnitGroupSet, __LINE__,
           VLIBErrorGet());
    return -1;
  };
  // The configuration is written whenever a share was visited, so that it
  // agrees with the share database.
  const auto dump = [&](bool) {
    if (!any_share || VALTShareDBDump(db) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTShareDBDump failed. valterr=0x%04X", kUnitGroupSet, __LINE__,
           VLIBErrorGet());
    return -1;
  };
  return WalkStoreAndDump<ChangedShare>(next, visit, store, OnFailedStore::kStop, dump) == 0;
}

// The work of VALTGroupSet under its locks.
int Set(const char* old_name, VALTGROUP* group) {
  UniqueGroupDb db(group::GroupDBOpen(accounts::kGroupMembers));
  if (!db) return Fail(ERR_OPEN_FAILED, kUnitGroupSet, __LINE__);
  if (group->gid == -1) {
    const int gid = VALTGroupGetFreeGid(db.get());
    if (gid == -1) return Fail(ERR_BAD_PARAMETER, kUnitGroupSet, __LINE__);
    group->gid = gid;
  }
  std::string new_key;
  if (SetKeyOf(group->szName, &new_key) != 0) return -1;
  const int exists = Exists(db.get(), new_key);
  if (exists < 0) return -1;

  std::string old_key;
  char stored_old[kStoredNameSize] = "";
  if (old_name == nullptr) {
    if (exists == 1) return Fail(ERR_GROUP_EXISTS, kUnitGroupSet, __LINE__);
  } else {
    const int order = VLIBUnicodeUTF8StrCaseCmp(old_name, group->szName);
    if (order == -2) return -1;
    if (order == 0 && exists == 0) return Fail(ERR_GROUP_NOT_FOUND, kUnitGroupSet, __LINE__);
    if (order != 0 && exists == 1) return Fail(ERR_GROUP_EXISTS, kUnitGroupSet, __LINE__);
    if (SetKeyOf(old_name, &old_key) != 0) return -1;
    if (VALTGroupDBCheckExists(db.get(), old_key.c_str(), static_cast<int>(old_key.size()),
                               stored_old, sizeof stored_old) != 1) {
      return -1;
    }
  }
  const bool follow_shares = old_name != nullptr && std::strcmp(stored_old, group->szName) != 0;
  // The share cache is opened (and rebuilt, when the Samba configuration
  // changed behind it) while the old group still exists: a rebuild after the
  // rename would drop every "@old" of the lists as naming no group.
  UniqueShareDb shares(follow_shares ? share::ShareDBOpenDefault(accounts::kShareLists) : nullptr);
  // A share cache that could not be checked against smb.conf cannot take
  // the rename: the call fails before the group files change.
  if (shares) {
    VALTBDB* const share_files[] = {shares->pDb};
    if (RefuseUnlessCurrent(share_files, kUnitGroupSet, __LINE__) != 0) return -1;
  }

  if (VALTGroupDBSet(db.get(), old_name != nullptr ? old_key.c_str() : nullptr,
                     static_cast<int>(old_key.size()), group) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupDBSet failed. valterr=0x%04X", kUnitGroupSet, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  const accounts::RenameRecord record(accounts::RenameKind::kGroup);
  if (follow_shares) {
    const accounts::RecordedRename rename[] = {{stored_old, group->szName, group->gid}};
    if (record.Write(rename, kUnitGroupSet) != 0) {
      ForgetChange(db.get());
      return -1;
    }
  }
  // A failed dump makes the cache stale itself, and keeps the record: the
  // next change drops it unless the group files took the rename after all.
  if (VALTGroupDBDump(db.get()) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupDBDump failed. valterr=0x%04X", kUnitGroupSet, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  db.reset();
  if (!follow_shares) return 0;

  bool ok = true;
  if (!shares) shares.reset(share::ShareDBOpenDefault(accounts::kShareLists));
  if (!shares) {
    Fail(ERR_OPEN_FAILED, kUnitGroupSet, __LINE__);
    ok = false;
  } else {
    ok = RenameInShares(shares.get(), stored_old, group->szName);
  }
  if (!ok) {
    SysLog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", kUnitGroupSet, __LINE__);
    return -1;
  }
  record.Forget();
  return 0;
}

}  // namespace

void FinishRecordedGroupRename() {
  const accounts::RenameRecord record(accounts::RenameKind::kGroup);
  const std::vector<accounts::RecordedRename> renames = record.Read();
  if (renames.empty()) return;
  bool carried = true;
  for (const accounts::RecordedRename& rename : renames) {
    {
      const SavedError error;
      UniqueGroupDb db(group::GroupDBOpen(accounts::kGroupMembers));
      const bool held = db && accounts::GroupRenameHeld(db.get(), rename);
      error.Restore();
      // The group files never took it, or the group is gone: nothing to
      // carry, and nothing that a later group of either name may inherit.
      if (!held) continue;
    }
    SysLog(LOG_WARNING, "%s:%d carrying the rename of group %s to %s, cut short, into the shares",
           kUnitGroupSet, __LINE__, rename.old_name.c_str(), rename.new_name.c_str());
    const SavedError error;
    UniqueShareDb shares(share::ShareDBOpenDefault(accounts::kShareLists));
    if (!shares ||
        !RenameInShares(shares.get(), rename.old_name.c_str(), rename.new_name.c_str())) {
      SysLog(LOG_ERR, "%s:%d Rename group in smb.conf failed.", kUnitGroupSet, __LINE__);
      carried = false;
    }
    error.Restore();
  }
  if (carried) record.Forget();
}

int SetInChange(const char* old_name, VALTGROUP* group) {
  if (group == nullptr || group->szName == nullptr || !FitsGroupFile(*group)) {
    return Fail(ERR_BAD_PARAMETER, kUnitGroupSet, __LINE__);
  }
  // Never above 0: callers that log only a positive result never miss a
  // failure.
  return Set(old_name, group) == 0 ? 0 : -1;
}

}  // namespace valt::group

extern "C" {

VALT_API int VALTGroupSet(const char* szOldName, PVALTGROUP pGroup) noexcept {
  using valt::group::kUnitGroupSet;
  return valt::Guarded(kUnitGroupSet, -1, [&] {
    if (pGroup == nullptr || pGroup->szName == nullptr || !valt::group::FitsGroupFile(*pGroup)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGroupSet, __LINE__);
    }
    return valt::accounts::InAccountChange(VALT_LOCK_MASK_PW_GR_SMB_EX, kUnitGroupSet, [&] {
      return valt::group::SetInChange(szOldName, pGroup);
    });
  });
}

VALT_API int ReplaceGrpInString(const char* szList, char** pszNew, const char* szOldGroup,
                                const char* szNewGroup) noexcept {
  using valt::group::kUnitGroupSet;
  return valt::Guarded(kUnitGroupSet, -1, [&] {
    if (szList == nullptr || pszNew == nullptr || *pszNew != nullptr || szOldGroup == nullptr ||
        szNewGroup == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitGroupSet, __LINE__);
    }
    return valt::group::Replace(szList, pszNew, szOldGroup, szNewGroup);
  });
}

}  // extern "C"
