// Whether the database holds a share, and its name as stored.
#include <valt/db.h>
#include <valt/error.h>
#include <valt/share.h>

#include <cstring>
#include <string>

#include "db/bdb_text.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "share/share_internal.h"

namespace valt::share {
namespace {

// Returns 1 when the key is stored and, with a buffer given, the stored name fits into it;
// otherwise 0. A 0 therefore means either that the key is absent or that the answer failed.
int CheckExists(VALTBDB* db, const char* key, int cb_key, char* name, int cb_name) {
  // The key as given, and its NUL.
  const std::string stored(key, static_cast<size_t>(cb_key));
  DbBlock value;
  if (VALTBDbGet(db, stored.c_str(), static_cast<int>(stored.size()) + 1, &value.data,
                 &value.size) != 0) {
    // A missing key is recorded as an error even though it is a normal "no" answer.
    Fail(ERR_SHARE_NOT_FOUND, kUnitCheckExists, __LINE__);
    return 0;
  }
  // With no buffer, only existence is asked, so the record is never unpacked.
  if (name == nullptr) return 1;
  VALTSHARE* share = nullptr;
  const int unpacked = UnpackShare(value.data, value.size, &share);
  // Whatever UnpackShare left behind is freed on every return below.
  const UniqueShare owned(share);
  if (unpacked != 0) {
    // After a bad record, the caller's buffer holds an empty string.
    if (cb_name > 0) name[0] = '\0';
    Fail(ERR_BAD_FORMAT, kUnitCheckExists, __LINE__);
    return 0;
  }
  const size_t size = std::strlen(share->szName) + 1;
  // For example, "Public" needs 7 bytes: with cbName 6 the function returns 0, leaves the buffer
  // untouched and records no error.
  if (cb_name <= 0 || size > static_cast<size_t>(cb_name)) return 0;
  std::memcpy(name, share->szName, size);
  return 1;
}

}  // namespace
}  // namespace valt::share

using valt::share::kUnitCheckExists;

extern "C" {

VALT_API int VALTShareDBCheckExists(PVALTSHAREDB pShareDb, const char* szKey, int cbKey,
                                    char* szName, int cbName) noexcept {
  return valt::Guarded(kUnitCheckExists, 0, [&] {
    if (pShareDb == nullptr || pShareDb->pDb == nullptr || szKey == nullptr || cbKey < 0 ||
        (szName == nullptr && cbName != 0)) {
      valt::Fail(ERR_BAD_PARAMETER, kUnitCheckExists, __LINE__);
      return 0;
    }
    return valt::share::CheckExists(pShareDb->pDb, szKey, cbKey, szName, cbName);
  });
}

}  // extern "C"
