// Closing a database file and freeing its handle.
#include <cerrno>
#include <cstdlib>

#include "db/bdb_internal.h"
#include "internal/fail.h"

namespace {
constexpr char kUnit[] = "bdb_close";
}  // namespace

extern "C" {

VALT_API int VALTBDbClose(VALTBDB* pDb) {
  if (pDb == nullptr) return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
  DB* db = valt::bdb::Db(pDb);
  if (db != nullptr && db->close(db) != 0) {
    const int err = errno;
    valt::bdb::LogFailure(kUnit, __LINE__, err, "db->close");
    const int code = valt::bdb::ErrorCode(valt::bdb::Call::kClose, err);
    if (code != 0) VLIBErrorSetEx(code, kUnit, __LINE__);
  }
  std::free(pDb);
  return 0;
}

}  // extern "C"
