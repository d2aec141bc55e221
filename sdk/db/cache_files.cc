// The file sets of the caches built on the database layer.
#include "db/cache_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/fd.h"
#include "base/lock_wait.h"
#include "base/replace.h"
#include "internal/bdb_open.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {

namespace {

constexpr std::chrono::milliseconds kLockStep(50);

// Paths longer than this are refused, as every path of the system is.
constexpr size_t kMaxPath = 4095;

std::string PathOf(std::string_view prefix, const char* suffix) {
  std::string path(prefix);
  path += suffix;
  return path;
}

// The database library makes a new file under a temporary name beside it,
// "__db." and the file's name, and waits without end while a file of that
// name is there: one a killed build left would hang every later build. A
// file is only created under the cache's build lock, so no other builder's
// is removed.
void RemoveLeftoverCreation(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string temp = path.substr(0, slash + 1);
  temp.append("__db.").append(path.substr(slash + 1));
  unlink(temp.c_str());
}

}  // namespace

CacheBuildLock::CacheBuildLock(const char* lock_path, const char* unit) {
  HeldLockFile& file = HeldLockFileAt(lock_path);
  if (file.held()) {
    ++file.count;
    held_ = &file;
    return;
  }
  mkdir(VALT_LOCK_DIR, 0755);
  UniqueFd fd(open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    SysLog(LOG_ERR, "%s:%d open [%s] failed. errno=%d/%m", unit, __LINE__, lock_path, errno);
    return;
  }
  LockWait wait = LockWait::Counted(std::chrono::milliseconds(kCacheBuildLockWaitMs), kLockStep);
  if (FlockWithin(fd.get(), LOCK_EX | LOCK_NB, wait) == FlockResult::kLocked) {
    file.Take(fd.release(), LOCK_EX | LOCK_NB);
    held_ = &file;
    return;
  }
  SysLog(LOG_ERR, "%s:%d flock [%s] failed. errno=%d/%m", unit, __LINE__, lock_path, errno);
}

CacheBuildLock::~CacheBuildLock() {
  if (held_ != nullptr && --held_->count == 0) held_->Unlock();
}

VALTBDB* OpenCacheFile(const std::string& path, int dup, mode_t mode, bool create, bool* created,
                       const char* unit) {
  if (path.size() > kMaxPath) return FailNull<VALTBDB>(ERR_BAD_PARAMETER, unit, __LINE__);
  VALTBDB* file = BdbOpen(path.c_str(), O_RDWR, dup, mode, kCacheFileRules);
  if (file == nullptr && create) {
    RemoveLeftoverCreation(path);
    file = BdbOpen(path.c_str(), O_RDWR | O_CREAT, dup, mode, kCacheFileRules);
    if (file != nullptr) {
      *created = true;
      if (VALTBDbDeprecatedSet(file, 0) == 0) return file;
      VALTBDbClose(file);
      return nullptr;
    }
  }
  if (file == nullptr) {
    SysLog(LOG_ERR, "%s:%d VALTBDbOpen [%s] failed. valterr=0x%04X", unit, __LINE__, path.c_str(),
           VLIBErrorGet());
  }
  return file;
}

bool CacheFilesExist(std::string_view prefix, CacheSuffixes suffixes) {
  for (const char* suffix : suffixes) {
    const std::string path = PathOf(prefix, suffix);
    struct stat st = {};
    const int found =
        kCacheFileRules.follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (found != 0 && (errno == ENOENT || errno == ENOTDIR)) return false;
  }
  return true;
}

void RemoveCacheFiles(std::string_view prefix, CacheSuffixes suffixes) {
  for (const char* suffix : suffixes) unlink(PathOf(prefix, suffix).c_str());
}

int RenameCacheFiles(std::string_view from, std::string_view to, CacheSuffixes suffixes,
                     const char* unit) {
  std::vector<std::string> paths;  // each suffix's old and new path in turn
  for (const char* suffix : suffixes) {
    paths.push_back(PathOf(from, suffix));
    paths.push_back(PathOf(to, suffix));
  }
  std::vector<PendingFile> files;
  for (size_t i = 0; i < paths.size(); i += 2) {
    files.push_back({paths[i].c_str(), paths[i + 1].c_str()});
  }
  const ReplaceResult committed = CommitFiles(files);
  if (committed.ok()) return 0;
  const PendingFile& failed = files[committed.index];
  const int error = committed.error;
  errno = error;
  if (committed.failure != ReplaceResult::Failure::kRename) {
    const char* synced =
        committed.failure == ReplaceResult::Failure::kSyncDirectory ? failed.live : failed.temp;
    SysLog(LOG_ERR, "%s:%d fsync [%s] failed!! errno=%d/%m", unit, __LINE__, synced, error);
    return Fail(ERR_WRITE_FAILED, unit, __LINE__);
  }
  SysLog(LOG_ERR, "%s:%d rename(%s, %s) = (%d)/%m", unit, __LINE__, failed.temp, failed.live,
         error);
  return Fail(error == EACCES || error == EPERM ? ERR_ACCESS_DENIED : ERR_RENAME_FAILED, unit,
              __LINE__);
}

int StatFailureCode(int error) {
  switch (error) {
    case EACCES:
      return ERR_ACCESS_DENIED;
    case ENOMEM:
      return ERR_OUT_OF_MEMORY;
    case ENOENT:
      return ERR_STAT_NOT_FOUND;
    default:
      return ERR_STAT_FAILED;
  }
}

int AnyCacheFileDeprecated(std::span<VALTBDB* const> files) {
  for (VALTBDB* file : files) {
    const int flag = VALTBDbDeprecatedGet(file);
    if (flag < 0) return -1;
    if (flag == 1) return 1;
  }
  return 0;
}

int AnyCacheSourceChanged(std::span<const CacheSource> sources, const char* unit) {
  for (const CacheSource& source : sources) {
    struct stat st = {};
    if (stat(source.path, &st) != 0) return Fail(StatFailureCode(errno), unit, __LINE__);
    const int need = VALTBDbIsNeedToRebuild(source.file, st.st_mtime);
    if (need < 0 && VLIBErrorGet() != ERR_NOT_FOUND) return -1;
    if (need != 0) return 1;
  }
  return 0;
}

int CheckCacheSet(const CacheCheck& check) {
  int deprecated = AnyCacheFileDeprecated(check.files);
  if (deprecated != 0) return deprecated;
  const int stale = AnyCacheSourceChanged(check.sources, check.unit);
  if (stale <= 0) return stale;
  const CacheBuildLock lock(check.lock_path, check.lock_unit);
  if (!lock.held()) return Fail(ERR_LOCK_FAILED, check.unit, __LINE__);
  // A process that held the lock first may have rebuilt the cache (then
  // these files are deprecated) or finished its first build (then they are
  // up to date): either way a reopen is all this one needs.
  deprecated = AnyCacheFileDeprecated(check.files);
  if (deprecated != 0) return deprecated;
  const int still_stale = AnyCacheSourceChanged(check.sources, check.unit);
  if (still_stale <= 0) return still_stale < 0 ? -1 : 1;
  if (check.rebuild() != 0) {
    SysLog(LOG_ERR, "%s:%d %s failed, valterr=0x%04X", check.unit, __LINE__, check.rebuild_name,
           VLIBErrorGet());
    return -1;
  }
  for (VALTBDB* file : check.files) {
    if (VALTBDbDeprecatedSet(file, 1) != 0) return -1;
  }
  return 1;
}

}  // namespace valt
