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

// True when the look found no file at the path.
bool Missing(const valt::RegularFile& file) {
  return file.failure == valt::RegularFile::Failure::kOpen && file.open_errno == ENOENT;
}

// Caches are written by their owner only. The mode goes onto the open
// descriptor fd, whose status is opened, and only when the path itself names
// the file opened: a link planted there (the library follows it) must not
// turn the change onto another file. A file this open made gets the mode; one
// that was there only ever loses permissions by it, so that a cache kept for
// its owner's eyes (password hashes, 0600) stays so whichever call opens it.
// A file that has the mode already is left alone, decided from the status
// the open took: a change of mode moves its change time on, so it would be
// checked in full at every open (see bdb_sound_files.h). The path is looked
// at only when the mode is to change.
void SetModeAsRoot(int fd, const struct stat& opened, const char* path, mode_t mode, bool made) {
  const mode_t current = opened.st_mode & 07777;
  const mode_t wanted = made ? mode : current & mode;
  if (current == wanted || geteuid() != 0) return;
  struct stat named {};
  int err = 0;
  if (lstat(path, &named) != 0) {
    err = errno;
  } else if (!S_ISREG(named.st_mode) || named.st_dev != opened.st_dev ||
             named.st_ino != opened.st_ino) {
    err = ELOOP;
  } else if (fchmod(fd, wanted) != 0) {
    err = errno;
  }
  if (err != 0) {
    errno = err;
    valt::SysLog(LOG_ERR, "%s:%d errno=%d/%m, chmod failed.", kUnit, __LINE__, err);
  }
}

// How often a look tries again when a file made by another meanwhile is gone
// again before it could be looked at.
constexpr int kLookTries = 3;

// Looks at the file of path with the rules before the library opens it. A
// missing file that flags ask to create is made here, exclusively and never
// through a link, so that the library fills the caller's own new empty file
// (*made true) instead of making one of its own under a temporary name beside
// it. A file is never left to the library to make: what it opens by the name
// is always a file looked at or made here.
valt::RegularFile LookAt(const char* path, int flags, mode_t mode, const valt::TrustRules& rules,
                         bool* made) {
  *made = false;
  valt::RegularFile file;
  for (int attempt = 0; attempt < kLookTries; ++attempt) {
    file = valt::OpenTrusted(path, O_RDONLY | O_NONBLOCK, rules);
    if (!Missing(file) || (flags & O_CREAT) == 0) return file;
    valt::RegularFile fresh =
        valt::OpenTrusted(path, O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, rules, mode);
    if (fresh.fd) {
      *made = true;
      return fresh;
    }
    // Made by another meanwhile: looked at as it is.
    if (fresh.failure != valt::RegularFile::Failure::kOpen || fresh.open_errno != EEXIST) {
      return fresh;
    }
  }
  return file;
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
  bool made = false;
  const RegularFile file = LookAt(path, flags, mode, rules, &made);
  if ((file.failure == RegularFile::Failure::kNotRegular && !S_ISDIR(file.st.st_mode)) ||
      file.failure == RegularFile::Failure::kUntrusted) {
    SysLog(LOG_ERR, "%s:%d [%s] is not a trusted regular file.", kUnit, __LINE__, path);
    return FailNull<VALTBDB>(ERR_OPEN_FAILED, kUnit, __LINE__);
  }
  // Nothing there: the library is never let to open, or make, by the name a
  // file that was not looked at (another user may put one there meanwhile).
  if (Missing(file))
    return FailNull<VALTBDB>(bdb::ErrorCode(bdb::Call::kOpen, ENOENT), kUnit, __LINE__);
  // A file that cannot be opened here (not readable) is left to the
  // library, which reports why; a file made here is empty. The look at the
  // pages keeps a note per page: a large file may need more memory than there
  // is, which leaves as std::bad_alloc.
  const int refused = file.fd && !made ? bdb::RefusedFileCode(file.fd.get(), file.st, before) : 0;
  if (refused != 0) {
    SysLog(LOG_ERR, "%s:%d [%s] is not a sound database file.", kUnit, __LINE__, path);
    return FailNull<VALTBDB>(refused, kUnit, __LINE__);
  }
  BTREEINFO info{};
  info.flags = R_DUP;
  // The library reads an empty file it is asked to create as a damaged one
  // (and says so on stderr) unless it may truncate it; the file made here is
  // empty, and in a folder where only its owner may remove it, still ours.
  const int db_flags = made ? flags | O_TRUNC : flags;
  DB* db = dbopen(path, db_flags, static_cast<int>(mode), DB_BTREE, dup == 1 ? &info : nullptr);
  if (db == nullptr) {
    const int err = errno;
    const int code = bdb::ErrorCode(bdb::Call::kOpen, err);
    if (code == ERR_OPEN_FAILED) {
      errno = err;
      SysLog(LOG_NOTICE, "%s:%d errno=%d/%m, dbopen failed.", kUnit, __LINE__, err);
    }
    if (made) unlink(path);
    return FailNull<VALTBDB>(code, kUnit, __LINE__);
  }
  // The library opens the path again by its name: what it opened must be the
  // file that the rules and the page check were applied to, and still keep
  // the rules. A file the look could not open (a directory, one it may not
  // read) was left to the library only for the library's own refusal.
  const int fd = db->fd(db);
  struct stat opened {};
  if (fd < 0 || fstat(fd, &opened) != 0) {
    const int err = fd < 0 ? EBADF : errno;
    db->close(db);
    errno = err;
    SysLog(LOG_ERR, "%s:%d errno=%d/%m, fstat [%s] failed.", kUnit, __LINE__, err, path);
    return FailNull<VALTBDB>(ERR_OPEN_FAILED, kUnit, __LINE__);
  }
  if (!file.fd || opened.st_dev != file.st.st_dev || opened.st_ino != file.st.st_ino ||
      !S_ISREG(opened.st_mode) || BrokenRule(opened, rules) != RegularFile::Failure::kNone) {
    db->close(db);
    SysLog(LOG_ERR, "%s:%d [%s] was replaced while it was opened.", kUnit, __LINE__, path);
    return FailNull<VALTBDB>(ERR_OPEN_FAILED, kUnit, __LINE__);
  }
  SetModeAsRoot(fd, opened, path, mode, made);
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
