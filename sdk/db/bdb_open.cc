// Opening a btree database file.
#include "internal/bdb_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/fd.h"
#include "db/bdb_internal.h"
#include "internal/c_boundary.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace {

constexpr char kUnit[] = "bdb_open";

// Caches are written by their owner only. The mode goes onto the open
// descriptor, and only when the path itself names the file opened: a link
// planted there (the library follows it) must not turn the change onto
// another file. A file that has the mode already is left alone: a change of
// mode moves its change time on, so it would be checked in full at every open
// (see bdb_sound_files.h).
void SetModeAsRoot(DB* db, const char* path, mode_t mode) {
  if (geteuid() != 0) return;
  const int fd = db->fd(db);
  struct stat opened {};
  struct stat named {};
  int err = 0;
  if (fd < 0) {
    err = EBADF;
  } else if (fstat(fd, &opened) != 0 || lstat(path, &named) != 0) {
    err = errno;
  } else if (!S_ISREG(named.st_mode) || named.st_dev != opened.st_dev ||
             named.st_ino != opened.st_ino) {
    err = ELOOP;
  } else if ((opened.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
    err = errno;
  }
  if (err != 0) {
    errno = err;
    valt::SysLog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", kUnit, __LINE__, err);
  }
}

}  // namespace

namespace valt {

VALTBDB* BdbOpen(const char* path, int flags, int dup, mode_t mode, const TrustRules& rules) {
  if (path == nullptr || path[0] == '\0')
    return FailNull<VALTBDB>(ERR_BAD_PARAMETER, kUnit, __LINE__);
  std::unique_ptr<VALTBDB, FreeDeleter> handle(
      static_cast<VALTBDB*>(std::calloc(1, sizeof(VALTBDB))));
  if (!handle) return FailNull<VALTBDB>(ERR_OUT_OF_MEMORY, kUnit, __LINE__);

  // The clock is read before the open takes the file's status, which the
  // look at the pages uses too. The look only preads: the descriptor may
  // stay in non-blocking mode.
  timespec now{};
  std::optional<timespec> before;
  if (clock_gettime(CLOCK_REALTIME, &now) == 0) before = now;
  const RegularFile file = OpenTrusted(path, O_RDONLY | O_NONBLOCK, rules);
  if ((file.failure == RegularFile::Failure::kNotRegular && !S_ISDIR(file.st.st_mode)) ||
      file.failure == RegularFile::Failure::kUntrusted) {
    SysLog(LOG_ERR, "%s:%d [%s] is not a trusted regular file.", kUnit, __LINE__, path);
    return FailNull<VALTBDB>(ERR_OPEN_FAILED, kUnit, __LINE__);
  }
  // A file that cannot be opened here (missing, not readable) is left to the
  // library, which reports why, or creates it. The look at the pages keeps a
  // note per page: a large file may need more memory than there is, which
  // leaves as std::bad_alloc.
  const int refused = file.fd ? bdb::RefusedFileCode(file.fd.get(), file.st, before) : 0;
  if (refused != 0) {
    SysLog(LOG_ERR, "%s:%d [%s] is not a sound database file.", kUnit, __LINE__, path);
    return FailNull<VALTBDB>(refused, kUnit, __LINE__);
  }
  BTREEINFO info{};
  info.flags = R_DUP;
  DB* db = dbopen(path, flags, static_cast<int>(mode), DB_BTREE, dup == 1 ? &info : nullptr);
  if (db == nullptr) {
    const int err = errno;
    const int code = bdb::ErrorCode(bdb::Call::kOpen, err);
    if (code == ERR_OPEN_FAILED) {
      errno = err;
      SysLog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", kUnit, __LINE__, err);
    }
    return FailNull<VALTBDB>(code, kUnit, __LINE__);
  }
  SetModeAsRoot(db, path, mode);
  handle->pDB = db;
  handle->iCursorType = VALT_BDB_CURSOR_NEXT;
  return handle.release();
}

}  // namespace valt

extern "C" {

VALT_API VALTBDB* VALTBDbOpen(const char* szPath, int flags, int fDup) noexcept {
  return valt::Guarded(kUnit, static_cast<VALTBDB*>(nullptr),
                       [&] { return valt::BdbOpen(szPath, flags, fDup, valt::kBdbFileMode); });
}

}  // extern "C"
