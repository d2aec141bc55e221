// Carrying the user renames of a batch into the members of the groups and
// the group files.
#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/user.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts_internal.h"
#include "accounts/cache_walk.h"
#include "accounts/store_resolutions.h"
#include "base/fd.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "user/user_store.h"

namespace valt::user {
namespace {

// Group names are upper-cased into this many bytes, members into one more.
constexpr int kGroupKeySize = 492;
constexpr int kMemberKeySize = 493;

// Walk every local group of gid 65536 and above, every domain group and
// "users" (the all-groups flag off).
constexpr int kGroupTypes = VALT_GROUP_TYPE_LOCAL | VALT_GROUP_TYPE_DOMAIN;

// The key of the group of all local users.
constexpr char kUsersKey[] = "USERS";

using group::UniqueGroup;
using group::UniqueGroupDb;

// A group whose members a rename changed. It is stored once the walk is
// over, so that the walk's cursor never runs over records being rewritten.
struct ChangedGroup {
  std::string key;
  std::string name;
  int gid = 0;
  std::vector<std::string> members;

  int Store(VALTGROUPDB* db) {
    std::vector<char*> member_array;
    for (std::string& member : members) member_array.push_back(member.data());
    member_array.push_back(nullptr);
    VALTGROUP group{};
    group.szName = name.data();
    group.gid = gid;
    group.ppszMember = member_array.data();
    // "users" is never changed by VALTGroupDBSet, but a member renamed stays
    // its member.
    if (key == kUsersKey) return group::StoreInPlace(db, key, &group, accounts::kGroupMembers);
    return VALTGroupDBSet(db, key.c_str(), static_cast<int>(key.size()), &group);
  }
};

// The group's members through the rename map: a changed group, or nothing
// when no member was renamed. -1 in *failed when a member cannot be
// upper-cased.
std::optional<ChangedGroup> Renamed(const VALTGROUP& group, const std::string& key,
                                    const VLIBSZHASH* map, bool* failed) {
  ChangedGroup changed{key, group.szName, group.gid, {}};
  bool renamed = false;
  for (char** member = group.ppszMember; *member != nullptr; ++member) {
    std::string name = *member;
    if (!name.empty()) {
      const std::optional<std::string> member_key = UpperInto(*member, kMemberKeySize);
      if (!member_key) {
        SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s", kUnitModifyGroup, __LINE__,
               *member);
        *failed = true;
        return std::nullopt;
      }
      const char* new_name = SzVLIBSzHashGetValue(map, member_key->c_str());
      if (new_name != nullptr) {
        name = new_name;
        renamed = true;
      }
    }
    changed.members.push_back(std::move(name));
  }
  if (!renamed) return std::nullopt;
  return changed;
}

}  // namespace

int ModifyGroup(const VLIBSZHASH* map) {
  UniqueHash handled(PslVLIBSzHashAlloc(kWorkBlockSize));
  if (!handled) return Fail(ERR_OUT_OF_MEMORY, kUnitModifyGroup, __LINE__);
  const UniqueGroupDb db(group::GroupDBOpen(accounts::kGroupMembers));
  if (!db) return Fail(ERR_OPEN_FAILED, kUnitModifyGroup, __LINE__);

  UniqueGroup group;
  const auto next = [&] {
    const int read = CursorStep(&group, [&](VALTGROUP** raw) {
      return VALTGroupDBGetByCursor(db.get(), raw, kGroupTypes, 0);
    });
    if (read < 0) {
      SysLog(LOG_ERR, "%s:%d VALTGroupDBGetByCursor() error. valterr=0x%04X", kUnitModifyGroup,
             __LINE__, VLIBErrorGet());
    }
    return read;
  };
  const auto visit = [&](std::vector<ChangedGroup>* changed) {
    const std::optional<std::string> key = UpperInto(group->szName, kGroupKeySize);
    if (!key) {
      SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper [%s] failed", kUnitModifyGroup, __LINE__,
             group->szName);
      return false;
    }
    if (SzVLIBSzHashGetValue(handled.get(), key->c_str()) != nullptr) return true;
    if (HashSetValue(Lend(handled), key->c_str(), key->c_str()) < 0) {
      SysLog(LOG_ERR, "%s:%d HashSetValue failed.", kUnitModifyGroup, __LINE__);
      return false;
    }
    if (group->ppszMember == nullptr || group->ppszMember[0] == nullptr) return true;
    bool failed = false;
    std::optional<ChangedGroup> one = Renamed(*group, *key, map, &failed);
    if (failed) return false;
    if (one) changed->push_back(std::move(*one));
    return true;
  };
  const auto store = [&](ChangedGroup& one) {
    if (one.Store(db.get()) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTGroupDBSet %s failed. valterr=0x%04X", kUnitModifyGroup, __LINE__,
           one.name.c_str(), VLIBErrorGet());
    return -1;
  };
  const auto dump = [&](bool stored) {
    if (!stored || VALTGroupDBDump(db.get()) == 0) return 0;
    SysLog(LOG_ERR, "%s:%d VALTGroupDBDump failed. valterr=0x%04X", kUnitModifyGroup, __LINE__,
           VLIBErrorGet());
    return -1;
  };
  // A group that cannot be stored never keeps the others back: the group
  // files always agree with the group database.
  return WalkStoreAndDump<ChangedGroup>(next, visit, store, OnFailedStore::kGoOn, dump);
}

}  // namespace valt::user

extern "C" {

VALT_API int VALTUserModifyGroup(const VLIBSZHASH* pRenameMap) noexcept {
  using valt::user::kUnitModifyGroup;
  return valt::Guarded(kUnitModifyGroup, -1, [&] {
    if (pRenameMap == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnitModifyGroup, __LINE__);
    return valt::user::ModifyGroup(pRenameMap);
  });
}

}  // extern "C"
