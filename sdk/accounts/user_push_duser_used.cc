// The domain users that the shares' write lists name, directly or through
// groups.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/list.h>
#include <valt/share.h>
#include <valt/user.h>

#include <memory>
#include <string>

#include "accounts/accounts_internal.h"
#include "accounts/store_resolutions.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_store.h"
#include "user/user_store.h"

namespace {

using valt::Fail;
using valt::user::kUnitPushDUser;

// A group token holding this stands for every domain user.
constexpr char kDomainUsers[] = "\\domain users";

// The record the share cursor reads into, reused from share to share.
struct ShareBlock {
  // Owns the record the cursor reads into; the destructor frees it with VALTShareFree on every
  // return path, and copies are deleted so that it is never freed twice.
  ShareBlock() = default;
  ShareBlock(const ShareBlock&) = delete;
  ShareBlock& operator=(const ShareBlock&) = delete;
  ~ShareBlock() { VALTShareFree(share); }
  VALTSHARE* share = nullptr;
};

// Adds each member that is a domain user not taken yet; the number added,
// or -1.
int PushMembers(const VLIBSZLIST* members, PVLIBSZLIST* list, PVLIBSZHASH* taken) {
  // Stops at the first failure; each successful push adds 1 for a newly taken domain user and 0
  // otherwise.
  int count = 0;
  for (int i = 0; i < members->nItem; ++i) {
    const int pushed = UserPushDomainUser(members->pszItem[i], list, taken);
    if (pushed < 0) return -1;
    count += pushed;
  }
  return count;
}

int PushDUserUsed(PVLIBSZLIST* list) {
  const valt::share::UniqueShareDb db(valt::share::ShareDBOpenDefault(valt::accounts::kShareLists));
  if (!db) return Fail(ERR_OPEN_FAILED, kUnitPushDUser, __LINE__);
  valt::user::UniqueList members(PslVLIBSzListAlloc(valt::user::kWorkBlockSize));
  if (!members) return -1;
  // Shared by every share and group, so a domain user named several times is listed and counted
  // once.
  valt::user::UniqueHash taken(PslVLIBSzHashAlloc(valt::user::kWorkBlockSize));
  if (!taken) return -1;
  ShareBlock record;
  // The cursor starts at the first share; each read is followed by a move to the next one.
  if (VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_FIRST) != 0) return -1;
  int count = 0;
  for (;;) {
    if (VALTShareDBCursorGet(db.get(), &record.share) != 0) {
      // The end of the database ends the walk with the count so far; any other read error is
      // logged and gives -1.
      if (VLIBErrorGet() == ERR_DB_END) return count;
      valt::SysLog(LOG_ERR, "%s:%d VALTShareDBCursorGet() error. valterr=0x%04X", kUnitPushDUser,
                   __LINE__, VLIBErrorGet());
      return -1;
    }
    if (VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_NEXT) != 0) return -1;
    for (const std::string& token : valt::user::SplitAtCommas(record.share->szWriteList)) {
      int pushed = 0;
      if (token[0] == '@') {
        // Cleared before each group, so that only this group's members are pushed.
        VLIBSzListRemoveAll(members.get());
        // The text is searched for anywhere in the token, case-sensitively, so "@DOM\domain users"
        // matches.
        if (token.find(kDomainUsers) != std::string::npos) {
          // Every domain user is in: no later share can add one.
          if (VALTUserEnum(valt::Lend(members), VALT_USER_ENUM_DOMAIN) < 0) return -1;
          pushed = PushMembers(members.get(), list, valt::Lend(taken));
          return pushed < 0 ? -1 : count + pushed;
        }
        // The group is looked up by its name without the leading '@'.
        if (VALTGroupListMember(token.c_str() + 1, valt::Lend(members)) < 0) return -1;
        pushed = PushMembers(members.get(), list, valt::Lend(taken));
      } else {
        // A plain token is pushed as it stands; a name that is no domain name adds nothing.
        pushed = UserPushDomainUser(token.c_str(), list, valt::Lend(taken));
      }
      if (pushed < 0) return -1;
      count += pushed;
    }
  }
}

}  // namespace

extern "C" {

VALT_API int VALTUserPushDUserUsed(PVLIBSZLIST* ppList) noexcept {
  return valt::Guarded(kUnitPushDUser, -1, [&] {
    // The list must already be allocated; it is only pushed onto.
    if (ppList == nullptr || *ppList == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitPushDUser, __LINE__);
    }
    return PushDUserUsed(ppList);
  });
}

VALT_API int UserPushDomainUser(const char* szName, PVLIBSZLIST* ppList,
                                PVLIBSZHASH* ppHash) noexcept {
  return valt::Guarded(kUnitPushDUser, -1, [&] {
    if (szName == nullptr || ppList == nullptr || *ppList == nullptr || ppHash == nullptr ||
        *ppHash == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitPushDUser, __LINE__);
    }
    // Gives 0 for a name that is no domain name or is already taken. The name goes into the hash
    // before the list, so a failed list push leaves it marked taken.
    if (!valt::user::IsDomainName(szName) || SzVLIBSzHashGetValue(*ppHash, szName) != nullptr) {
      return 0;
    }
    if (HashSetValue(ppHash, szName, szName) < 0) {
      valt::SysLog(LOG_ERR, "%s:%d HashSetValue %s fail", kUnitPushDUser, __LINE__, szName);
      return -1;
    }
    if (VLIBSzListPush(ppList, szName) < 0) {
      valt::SysLog(LOG_ERR, "%s:%d ListPush %s fail", kUnitPushDUser, __LINE__, szName);
      return -1;
    }
    // 1 tells the caller the name was newly added, which the counts above sum.
    return 1;
  });
}

}  // extern "C"
