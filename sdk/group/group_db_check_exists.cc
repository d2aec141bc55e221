// Whether a group of a given key exists, and its name as stored.
#include <valt/error.h>
#include <valt/group.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "group/group_internal.h"
#include "internal/c_boundary.h"

namespace {

using valt::DbBlock;
using valt::group::kUnitCheckExists;

int CheckExists(VALTGROUPDB* db, const std::string& key, char* name, int cb_name) {
  DbBlock text;
  if (valt::GetText(db->pGRPName, key, &text) != 0) {
    if (VLIBErrorGet() == ERR_NOT_FOUND) {
      VLIBErrorSetEx(ERR_GROUP_NOT_FOUND, kUnitCheckExists, __LINE__);
    }
    return 0;
  }
  if (name == nullptr) return 1;
  const std::string_view stored = text.text();
  const size_t colon = stored.find(':');
  if (colon == stored.npos) {
    if (cb_name > 0) name[0] = '\0';
    VLIBErrorSetEx(ERR_BAD_FORMAT, kUnitCheckExists, __LINE__);
    return 0;
  }
  // A name that does not fit is no answer: the buffer is left empty.
  if (cb_name <= 0 || colon >= static_cast<size_t>(cb_name)) {
    if (cb_name > 0) name[0] = '\0';
    return 0;
  }
  std::memcpy(name, stored.data(), colon);
  name[colon] = '\0';
  return 1;
}

}  // namespace

extern "C" {

VALT_API int VALTGroupDBCheckExists(PVALTGROUPDB pGroupDb, const char* szKey, int cbKey,
                                    char* szName, int cbName) noexcept {
  return valt::Guarded(kUnitCheckExists, 0, [&] {
    if (pGroupDb == nullptr || szKey == nullptr || (szName == nullptr && cbName != 0)) {
      VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitCheckExists, __LINE__);
      return 0;
    }
    const std::optional<std::string> key =
        valt::group::CallerKey(szKey, cbKey, kUnitCheckExists, __LINE__);
    if (!key) return 0;
    return CheckExists(pGroupDb, *key, szName, cbName);
  });
}

}  // extern "C"
