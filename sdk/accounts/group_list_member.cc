// Listing the members of one group; the members of "users" are the local
// users.
#include <strings.h>
#include <valt/error.h>
#include <valt/group.h>
#include <valt/list.h>
#include <valt/string.h>
#include <valt/user.h>

#include <memory>

#include "accounts/accounts_internal.h"
#include "base/fd.h"
#include "group/group_call.h"
#include "group/group_store.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace valt::group {
namespace {

// The group's members that name known users, as the user database spells
// them, pushed onto *work.
int GroupMembers(const char* name, UniqueList* work) {
  VALTGROUP* raw = nullptr;
  // The record is owned before the result is checked, so one handed back on a failed get is still
  // freed.
  const int got = VALTGroupGet(name, &raw);
  const UniqueGroup group(raw);
  if (got != 0) return -1;
  char* text_raw = nullptr;
  int cb_text = 0;
  // Only the members that name existing users come back, as one comma-joined text.
  const int resolved = VALTUserGetValidUserList(group->ppszMember, &text_raw, &cb_text);
  const std::unique_ptr<char, FreeDeleter> text(text_raw);
  if (resolved != 0) return -1;
  // Splits that text at its commas and pushes each name onto *work.
  return VLIBStrSep(text.get(), ",", Lend(*work)) < 0 ? -1 : 0;
}

int ListMember(const char* name, PVLIBSZLIST* out) {
  // Names are gathered in a work list first, so a failure before the copy loop leaves *out
  // untouched.
  UniqueList work(PslVLIBSzListAlloc(kWorkListSize));
  if (!work) return Fail(ERR_OUT_OF_MEMORY, kUnitListMember, __LINE__);
  // Matched case-insensitively; this group's members are the enumerated local users, not its
  // record's member list.
  if (strcasecmp(name, "users") == 0) {
    if (VALTUserEnum(Lend(work), VALT_USER_ENUM_LOCAL) < 0) return -1;
  } else if (GroupMembers(name, &work) != 0) {
    return -1;
  }
  for (int i = 0; i < work->nItem; ++i) {
    const char* member = work->pszItem[i];
    // Empty items are skipped; the rest are appended to whatever *out already holds, and a failed
    // push stops with the earlier items already added.
    if (member[0] != '\0' && VLIBSzListPush(out, member) < 0) return -1;
  }
  return 0;
}

}  // namespace
}  // namespace valt::group

extern "C" {

VALT_API int VALTGroupListMember(const char* szName, PVLIBSZLIST* ppList) noexcept {
  using valt::group::kUnitListMember;
  return valt::Guarded(kUnitListMember, -1, [&] {
    // *ppList must already be an allocated list, since the members are pushed onto it.
    if (szName == nullptr || ppList == nullptr || *ppList == nullptr) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitListMember, __LINE__);
    }
    return valt::group::ListMember(szName, ppList);
  });
}

}  // extern "C"
