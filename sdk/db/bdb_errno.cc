// How the errno of a failed library call becomes an SDK error code, and how
// the failure is logged.
#include <cerrno>

#include "db/bdb_internal.h"
#include "internal/syslog.h"

namespace valt::bdb {

// Open failures are mapped by errno alone. For every other call EIO and EINTR are checked first,
// so a put failing with EIO gives ERR_IO, not ERR_DB_PUT.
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
      // Code 0 means FailedCall only logs and leaves the recorded error as it was, as with EBADF.
      return 0;
    case Call::kPut:
    // A failed sync is reported as a failed write.
    case Call::kSync:
      return err == ENOSPC ? ERR_DISK_FULL : ERR_DB_PUT;
    case Call::kDel:
      return err == ENOSPC ? ERR_DISK_FULL : ERR_DB_DEL;
    // kOpen never gets here because it returned above; with get and seq, any errno but EIO or
    // EINTR becomes ERR_DB_GET.
    case Call::kOpen:
    case Call::kGet:
    case Call::kSeq:
      break;
  }
  return ERR_DB_GET;
}

namespace {

const char* CallName(Call call) {
  switch (call) {
    case Call::kOpen:
      return "dbopen";
    case Call::kClose:
      return "db->close";
    case Call::kGet:
      return "db->get";
    case Call::kSeq:
      return "db->seq";
    case Call::kPut:
      return "db->put";
    case Call::kDel:
      return "db->del";
    case Call::kSync:
      return "db->sync";
  }
  return "db";
}

}  // namespace

int FailedCall(Call call, const char* unit, int line) {
  // errno is copied before logging, whose calls may change it. The function always returns -1 so
  // callers can return its result directly.
  const int err = errno;
  SysLog(LOG_ERR, "%s:%d errno=%d/%m, %s failed.", unit, line, err, CallName(call));
  const int code = ErrorCode(call, err);
  if (code != 0) VLIBErrorSetEx(code, unit, line);
  return -1;
}

}  // namespace valt::bdb
