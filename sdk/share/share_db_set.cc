// Adding a share to the database, or replacing one.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "base/fd.h"
#include "file/line_text_check.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"
#include "share/share_store.h"

namespace valt::share {
namespace {

// True when every text of the share stays in its own line of smb.conf: no
// line break, no '\' at the end that would join the next line to it, and no
// double quote in the comment, written in quotes, nor in a user list, whose
// items may be.
bool FitsSmbConf(const VALTSHARE& share) {
  const auto text = [](const char* field) {
    return std::string_view(field != nullptr ? field : "");
  };
  return FitsSmbConfValue(text(share.szName)) && FitsSmbConfValue(text(share.szComment)) &&
         FitsQuotedValue(text(share.szComment)) && FitsSmbConfValue(text(share.szPath)) &&
         FitsSmbConfList(text(share.szInvalidUsers)) && FitsSmbConfList(text(share.szWriteList)) &&
         FitsSmbConfList(text(share.szReadList));
}

}  // namespace

int StoreShare(VALTSHAREDB* db, const char* old_name, const VALTSHARE& from) {
  const std::optional<std::string> key = KeyOf(from.szName);
  if (!key) return -1;
  if (old_name == nullptr &&
      VALTShareDBCheckExists(db, key->c_str(), static_cast<int>(key->size()), nullptr, 0) == 1) {
    return Fail(ERR_SHARE_EXISTS, kUnitSet, __LINE__);
  }
  const UniqueShare share(VALTShareAlloc(&from));
  if (!share) return -1;
  const std::unique_ptr<void, FreeDeleter> packed(VALTShareDBPack(share.get()));
  if (!packed) return -1;
  if (MarkShareDbChanging(db, kUnitSet) != 0) return -1;
  if (old_name != nullptr) {
    const std::optional<std::string> old_key = KeyOf(old_name);
    if (!old_key) return -1;
    // A share kept under its own key is replaced by the store below: removed
    // first, it would be lost if the store failed.
    if (*old_key != *key && VALTShareDBDelete(db, old_name) != 0 &&
        VLIBErrorGet() != ERR_NOT_FOUND) {
      return -1;
    }
  }
  return VALTBDbSet(db->pDb, key->c_str(), static_cast<int>(key->size()) + 1, packed.get(),
                    GetWord(static_cast<const char*>(packed.get()) + kPackedLengthAt));
}

}  // namespace valt::share

using valt::share::kUnitSet;

extern "C" {

VALT_API int VALTShareDBSet(PVALTSHAREDB pShareDb, const char* szOldName,
                            PVALTSHARE pShare) noexcept {
  return valt::Guarded(kUnitSet, -1, [&] {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || pShare == nullptr ||
        !valt::share::FitsSmbConf(*pShare)) {
      return valt::Fail(ERR_BAD_PARAMETER, kUnitSet, __LINE__);
    }
    return valt::share::StoreShare(pShareDb, szOldName, *pShare);
  });
}

}  // extern "C"
