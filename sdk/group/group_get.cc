// Reading one group by its name, under the account locks.
#include <valt/error.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/unicode.h>

#include <string>

#include "group/group_call.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/held_lock.h"
#include "internal/syslog.h"

namespace valt::group {

CallKey CallKeyOf(const char* name, std::string* key) {
  std::optional<std::string> upper = KeyOf(name, kCallKeySize);
  if (upper) {
    *key = std::move(*upper);
    return CallKey::kKey;
  }
  // Measured only on this rare way: -1 when the upper-casing itself failed.
  return VLIBUnicodeUTF8StrUpper(name, nullptr, 0) < 0 ? CallKey::kFailed : CallKey::kTooLong;
}

namespace {

// The group of the key into *group, with the database open for this read
// only.
int Read(const std::string& key, PVALTGROUP* group, const MemberResolution& members) {
  const UniqueGroupDb db(GroupDBOpen(members));
  if (!db) return Fail(ERR_OPEN_FAILED, kUnitGet, __LINE__);
  DbBlock text;
  if (GetText(db->pGRPName, key, &text) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) return Fail(ERR_GROUP_NOT_FOUND, kUnitGet, __LINE__);
    return -1;
  }
  if (VALTGroupDBUnpack(std::string(text.text()).c_str(), group) != 0) {
    SysLog(LOG_ERR, "%s:%d VALTGroupDBUnpack failed. valterr=0x%04X", kUnitGet, __LINE__,
           VLIBErrorGet());
    return -1;
  }
  return 0;
}

}  // namespace

int GroupGet(const char* szName, PVALTGROUP* ppGroup, const MemberResolution& members) noexcept {
  return Guarded(kUnitGet, -1, [&] {
    if (szName == nullptr || ppGroup == nullptr) {
      return Fail(ERR_BAD_PARAMETER, kUnitGet, __LINE__);
    }
    std::string key;
    switch (CallKeyOf(szName, &key)) {
      case CallKey::kKey:
        break;
      case CallKey::kFailed:
        SysLog(LOG_ERR, "%s:%d VLIBUnicodeUTF8StrUpper failed, str=%s.", kUnitGet, __LINE__,
               szName);
        return -1;
      case CallKey::kTooLong:
        // Refused rather than looked up under a key longer than the buffer.
        return Fail(ERR_GROUP_NOT_FOUND, kUnitGet, __LINE__);
    }
    HeldLock lock;
    if (!lock.Take(VALT_LOCK_MASK_PW_GR_SH)) {
      return Fail(ERR_LOCK_FAILED, kUnitGet, __LINE__);
    }
    const int result = Read(key, ppGroup, members);
    // A release that fails fails the call, also after a good read.
    if (lock.Release(kUnitGet, __LINE__) != 0) return -1;
    return result;
  });
}

}  // namespace valt::group
