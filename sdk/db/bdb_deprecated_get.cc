// Reading whether a database file has been replaced.
#include <fcntl.h>

#include <new>
#include <string>

#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "bdb_deprecated_get";

// A handle of its own on the very file the caller holds (even when a rename
// has unlinked it), so the flag is read from the file and not from the
// caller's cache, which keeps the pages it read before another process wrote
// the flag. Null when the file cannot be reopened this way, for lack of
// memory too.
DB* OpenFreshView(const VALTBDB* handle) {
  DB* db = valt::bdb::Db(handle);
  const int fd = db->fd(db);
  if (fd < 0) return nullptr;
  try {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return dbopen(path.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

VALT_API int VALTBDbDeprecatedGet(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    int32_t flag = 0;
    VALTBDB fresh{OpenFreshView(pDb), VALT_BDB_CURSOR_NEXT};
    if (fresh.pDB != nullptr) {
      const int result = valt::bdb::GetInt32Record(&fresh, valt::bdb::kDeprecatedKey, &flag, kUnit);
      fresh.pDB->close(fresh.pDB);
      if (result == 0) return flag;
    }
    // Without a fresh view (or a flag in it, when this handle wrote it and has
    // not yet written its pages back) the handle's own view answers.
    if (valt::bdb::GetInt32Record(pDb, valt::bdb::kDeprecatedKey, &flag, kUnit) != 0) return -1;
    return flag;
  });
}

}  // extern "C"
