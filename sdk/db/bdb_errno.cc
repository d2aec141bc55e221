// How the errno of a failed library call becomes an SDK error code, and how
// the failure is logged.
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/syslog.h"

namespace valt::bdb {

int ErrorCode(Call call, int err) {
  if (call == Call::kOpen) {
    switch (err) {
      case EINVAL:
        return ERR_DB_INVALID;
      case EACCES:
        return ERR_ACCESS_DENIED;
      case ENOSPC:
        return ERR_DISK_FULL;
      case ENOENT:
        return ERR_FILE_NOT_FOUND;
      default:
        return ERR_OPEN_FAILED;
    }
  }
  if (err == EIO) return ERR_IO;
  if (err == EINTR) return ERR_INTERRUPTED;
  switch (call) {
    case Call::kClose:
      if (err == ENOSPC) return ERR_DISK_FULL;
      if (err == EROFS) return ERR_READ_ONLY_FS;
      return 0;
    case Call::kPut:
      return err == ENOSPC ? ERR_DISK_FULL : ERR_DB_PUT;
    case Call::kDel:
      return err == ENOSPC ? ERR_DISK_FULL : ERR_DB_DEL;
    default:
      return ERR_DB_GET;
  }
}

void LogFailure(const char* unit, int line, int err, const char* name) {
  errno = err;  // what %m prints
  SysLog(LOG_ERR, "%s:%d errno=%d/%m, %s failed.", unit, line, err, name);
}

}  // namespace valt::bdb
