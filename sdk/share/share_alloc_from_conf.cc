// A share record from the key/value pairs of its smb.conf section, its user
// lists normalized against the user and group databases.
#include <valt/error.h>
#include <valt/group.h>
#include <valt/hash.h>
#include <valt/share.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "file/fields.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

// The item of a normalized list that gives its users the share's access.
constexpr std::string_view kUsersGroup = "@users";

// The known names of a list in their stored spelling, joined by ','. False
// when the list is absent or cannot be normalized.
bool Normalize(const char* list, VALTGROUPDB* group_db, VALTUSERDB* user_db,
               const ListResolution& lists, std::string* out) {
  // An absent key is a failure with ERR_BAD_PARAMETER; the caller logs it and keeps an empty list.
  if (list == nullptr) {
    Fail(ERR_BAD_PARAMETER, kUnitAllocFromConf, __LINE__);
    return false;
  }
  // names points into items and ends with a null, as resolve_names expects; items must outlive the
  // call.
  const std::vector<std::string> items = SplitConfList(list);
  std::vector<const char*> names;
  names.reserve(items.size() + 1);
  for (const std::string& item : items) names.push_back(item.c_str());
  names.push_back(nullptr);
  char* text = nullptr;
  int cb_text = 0;
  const int result = lists.resolve_names(names.data(), &text, &cb_text, group_db, user_db);
  // The text is owned from here, so it is freed on every path, including a failed resolution that
  // still produced one.
  const std::unique_ptr<char, FreeDeleter> owned(text);
  if (result != 0 || text == nullptr) return false;
  out->assign(text);
  return true;
}

// Matches a whole comma-separated item exactly and with case, so "@users" does not match "@users2"
// or "@Users".
bool HasItem(std::string_view list, std::string_view wanted) {
  for (const std::string_view item : SplitFields(list, ',')) {
    if (item == wanted) return true;
  }
  return false;
}

}  // namespace

// Starts with one empty item, so an empty list gives one empty item and "a,,b" gives three. A
// quote toggles quoting and is dropped: "\"john smith\",ann" gives "john smith" and "ann".
std::vector<std::string> SplitConfList(std::string_view list) {
  std::vector<std::string> items(1);
  bool quoted = false;
  for (const char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      items.emplace_back();
    } else {
      items.back() += c;
    }
  }
  return items;
}

PVALTSHARE AllocFromConf(const char* name, const VLIBSZHASH* hash, VALTGROUPDB* group_db,
                         VALTUSERDB* user_db, const ListResolution& resolution) {
  // The keys' order matches normalized[0..2] and the szInvalidUsers, szWriteList and szReadList
  // fields set below.
  const char* const keys[3] = {"invalid users", "write list", "read list"};
  // The access type of a list that holds the "users" group, in the lists' order.
  constexpr int kListType[3] = {VALT_SHARE_NO_ACCESS, VALT_SHARE_READ_WRITE, VALT_SHARE_READ_ONLY};
  std::string normalized[3];
  for (int i = 0; i < 3; ++i) {
    const char* list = SzVLIBSzHashGetValue(hash, keys[i]);
    if (!Normalize(list, group_db, user_db, resolution, &normalized[i])) {
      SysLog(LOG_NOTICE, "%s:%d VALTUserGetValidUserList2 error. sz[%d]=[%s]", kUnitAllocFromConf,
             __LINE__, i, list != nullptr ? list : "(null)");
      normalized[i].clear();
    }
  }
  int type = 0;
  // The first list holding "@users" decides, in the order invalid, write, read; "@users" in both
  // invalid users and read list gives no access.
  for (int i = 0; i < 3 && type == 0; ++i) {
    if (HasItem(normalized[i], kUsersGroup)) type = kListType[i];
  }
  // Only when no list names "@users" do the guest ok and writeable values decide the type.
  if (type == 0) {
    const char* guest = SzVLIBSzHashGetValue(hash, "guest ok");
    const char* writeable = SzVLIBSzHashGetValue(hash, "writeable");
    type = ShareFTypeGetFromConf(guest, writeable);
    if (type < 0) {
      SysLog(LOG_ERR, "%s:%d errno=%d unknown error!! guest ok = %s, writeable = %s",
             kUnitAllocFromConf, __LINE__, VLIBErrorGet(), guest != nullptr ? guest : "NULL",
             writeable != nullptr ? writeable : "NULL");
      // A pair of values the device does not know never opens the share.
      type = VALT_SHARE_NO_ACCESS;
    }
  }
  const char* browseable = SzVLIBSzHashGetValue(hash, "browseable");
  VALTSHARE from = {};
  from.szName = const_cast<char*>(name);
  from.szComment = const_cast<char*>(SzVLIBSzHashGetValue(hash, "comment"));
  from.szPath = const_cast<char*>(SzVLIBSzHashGetValue(hash, "path"));
  // An empty string here becomes an empty text in the record. The strings live until
  // VALTShareAlloc has copied them into its block.
  from.szInvalidUsers = normalized[0].data();
  from.szWriteList = normalized[1].data();
  from.szReadList = normalized[2].data();
  from.fType = type;
  // Only the exact value "no" hides the share; an absent key or any other value leaves it
  // browseable.
  from.fBrowseable = browseable != nullptr && std::strcmp(browseable, "no") == 0 ? 0 : 1;
  // VALTShareAlloc still checks the name and path. A bad name, a missing path or one not starting
  // with '/' gives null here, with its own error code.
  return VALTShareAlloc(&from);
}

PVALTSHARE ShareAllocFromConf(const char* szName, const VLIBSZHASH* pHash,
                              const ListResolution& lists) noexcept {
  return Guarded(kUnitAllocFromConf, static_cast<PVALTSHARE>(nullptr), [&]() -> PVALTSHARE {
    if (szName == nullptr || pHash == nullptr) {
      return FailNull<VALTSHARE>(ERR_BAD_PARAMETER, kUnitAllocFromConf, __LINE__);
    }
    // Each database is closed by its own close function on every return. If only one opens, only
    // that one is closed, because a null unique_ptr never calls its deleter.
    const std::unique_ptr<VALTGROUPDB, void (*)(VALTGROUPDB*)> group_db(lists.open_groups(),
                                                                        lists.close_groups);
    const std::unique_ptr<VALTUSERDB, void (*)(VALTUSERDB*)> user_db(lists.open_users(),
                                                                     lists.close_users);
    if (!group_db || !user_db) {
      return FailNull<VALTSHARE>(ERR_OPEN_FAILED, kUnitAllocFromConf, __LINE__);
    }
    return AllocFromConf(szName, pHash, group_db.get(), user_db.get(), lists);
  });
}

}  // namespace valt::share
