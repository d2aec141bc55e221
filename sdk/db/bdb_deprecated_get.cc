// Reading whether a database file has been replaced.
#include <string>

#include "db/bdb_disk_record.h"
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"

namespace {

constexpr char kUnit[] = "bdb_deprecated_get";

// The flag as the very file the caller holds has it on the disk now (even
// when a rename has unlinked it), read from its pages through the library's
// own descriptor: not from the handle's cache, which keeps the pages it read
// before another process wrote the flag.
bool FlagOnDisk(const VALTBDB* handle, int32_t* flag) {
  DB* db = valt::bdb::Db(handle);
  const int fd = db->fd(db);
  if (fd < 0) return false;
  std::string value;
  if (valt::bdb::ReadDiskRecord(fd, valt::bdb::kDeprecatedKey, &value) !=
          valt::bdb::DiskRecord::kFound ||
      value.size() != valt::bdb::kInt32RecordSize) {
    return false;
  }
  *flag = valt::bdb::DecodeInt32(value.data());
  return true;
}

}  // namespace

extern "C" {

VALT_API int VALTBDbDeprecatedGet(VALTBDB* pDb) noexcept {
  return valt::Guarded(kUnit, -1, [&] {
    if (pDb == nullptr || pDb->pDB == nullptr)
      return valt::Fail(ERR_BAD_PARAMETER, kUnit, __LINE__);
    int32_t flag = 0;
    if (FlagOnDisk(pDb, &flag)) return flag;
    // Without the flag on the disk (when this handle wrote it and has not yet
    // written its pages back, or the pages cannot be followed to it) the
    // handle's own view answers.
    if (valt::bdb::GetInt32Record(pDb, valt::bdb::kDeprecatedKey, &flag, kUnit) != 0) return -1;
    return flag;
  });
}

}  // extern "C"
