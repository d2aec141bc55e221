// Whether a group of a given key exists, and its name as stored.
#include <valt/error.h>
#include <valt/group.h>

#include <optional>
#include <string>

#include "db/bdb_text.h"
#include "group/group_internal.h"
#include "internal/c_boundary.h"

namespace {

using valt::group::kUnitCheckExists;

// Looks the key up in the database's name file, with ERR_GROUP_NOT_FOUND as the error for a
// missing group.
int CheckExists(VALTGROUPDB* db, const std::string& key, char* name, int cb_name) {
  return valt::CheckStoredName(db->pGRPName, key, name, cb_name, ERR_GROUP_NOT_FOUND,
                               kUnitCheckExists);
}

}  // namespace

extern "C" {

VALT_API int VALTGroupDBCheckExists(PVALTGROUPDB pGroupDb, const char* szKey, int cbKey,
                                    char* szName, int cbName) noexcept {
  return valt::Guarded(kUnitCheckExists, 0, [&] {
    // szName may be null only with cbName 0, so a caller can ask about a group without a buffer
    // for its name.
    if (pGroupDb == nullptr || szKey == nullptr || (szName == nullptr && cbName != 0)) {
      VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnitCheckExists, __LINE__);
      return 0;
    }
    const std::optional<std::string> key =
        valt::group::CallerKey(szKey, cbKey, kUnitCheckExists, __LINE__);
    // An unusable key ends the call with 0, as a bad parameter does.
    if (!key) return 0;
    return CheckExists(pGroupDb, *key, szName, cbName);
  });
}

}  // extern "C"
