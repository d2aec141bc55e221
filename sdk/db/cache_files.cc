// The file sets of the caches built on the database layer.
#include "db/cache_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/fd.h"
#include "base/lock_wait.h"
#include "base/move_aside.h"
#include "base/replace.h"
#include "db/bdb_internal.h"
#include "db/cache_currency.h"
#include "internal/bdb_open.h"
#include "internal/fail.h"
#include "internal/syslog.h"
#include "lock/lock_dir.h"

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

// Logs at LOG_WARNING with unit that what stood at path (of status was) was
// put out of the way, and where what could not be removed of it was left.
void LogMovedAside(const char* unit, int line, const std::string& path, const struct stat& was,
                   const MovedAside& moved) {
  SysLog(LOG_WARNING, "%s:%d [%s] was no cache file of ours (mode 0%o, owner %u): removed.", unit,
         line, path.c_str(), static_cast<unsigned>(was.st_mode), static_cast<unsigned>(was.st_uid));
  if (!moved.left_in.empty()) {
    SysLog(LOG_WARNING, "%s:%d what [%s] held is left in [%s].", unit, line, path.c_str(),
           moved.left_in.c_str());
  }
}

}  // namespace

CacheBuildLock::CacheBuildLock(const char* lock_path, const char* unit) {
  HeldLockFile& file = HeldLockFileAt(lock_path);
  if (file.held()) {
    ++file.count;
    held_ = &file;
    return;
  }
  // The lock folder and the lock file are trusted as every lock of the SDK.
  const lock::LockDir dir = lock::OpenLockDir(unit);
  if (!dir) return;
  RegularFile opened = lock::OpenLockDirFile(dir, lock_path, O_RDWR | O_CREAT, 0600);
  UniqueFd& fd = opened.fd;
  if (!fd && opened.failure != RegularFile::Failure::kOpen) {
    SysLog(LOG_ERR, "%s:%d [%s] not used: no regular file of the lock folder's owner with one name",
           unit, __LINE__, lock_path);
    return;
  }
  if (!fd) {
    errno = opened.open_errno;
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

TrustRules CacheFileRules() {
  TrustRules rules = OwnFileRules();
  rules.or_root = true;
  return rules;
}

VALTBDB* OpenCacheFile(const std::string& path, int dup, mode_t mode, bool create, bool* created,
                       const TrustRules& rules, const char* unit) {
  if (path.size() > kMaxPath) return FailNull<VALTBDB>(ERR_BAD_PARAMETER, unit, __LINE__);
  VALTBDB* file = BdbOpen(path.c_str(), O_RDWR, dup, mode, rules);
  // The file is made here, never by the library (which would make it under
  // "__db." and its name, and wait without end while a file of that name
  // stands there): in a build's own folder, where no one else makes a name.
  if (file == nullptr && create) {
    file = BdbOpen(path.c_str(), O_RDWR | O_CREAT, dup, mode, rules);
    if (file != nullptr) {
      *created = true;
      if (VALTBDbDeprecatedSet(file, 0) == 0) return file;
      VALTBDbClose(file);
      return nullptr;
    }
  }
  if (file == nullptr && VLIBErrorGet() != ERR_FILE_NOT_FOUND) {
    SysLog(LOG_ERR, "%s:%d VALTBDbOpen [%s] failed. valterr=0x%04X", unit, __LINE__, path.c_str(),
           VLIBErrorGet());
  }
  return file;
}

bool CacheFilesExist(std::string_view prefix, CacheSuffixes suffixes, const char* unit) {
  const TrustRules rules = CacheFileRules();
  bool all = true;
  for (const char* suffix : suffixes) {
    const std::string path = PathOf(prefix, suffix);
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) all = false;
      continue;
    }
    if (S_ISREG(st.st_mode) && BrokenRule(st, rules) == RegularFile::Failure::kNone) continue;
    // Planted: moved out of the way, never followed.
    const MovedAside moved = MoveAside(path);
    if (moved.error == 0) {
      if (moved.found) LogMovedAside(unit, __LINE__, path, moved.was, moved);
    } else {
      errno = moved.error;
      SysLog(LOG_ERR, "%s:%d [%s] is no cache file of ours and cannot be removed. errno=%d/%m",
             unit, __LINE__, path.c_str(), errno);
    }
    all = false;
  }
  return all;
}

bool CacheUnusable(int code) {
  return code == ERR_DB_INVALID || code == ERR_OPEN_FAILED || code == ERR_IO;
}

void DropUnusableCacheSet(std::string_view prefix, CacheSuffixes suffixes, const char* unit) {
  SysLog(LOG_WARNING, "%s:%d cache [%.*s] cannot be used (valterr=0x%04X): built afresh.", unit,
         __LINE__, static_cast<int>(prefix.size()), prefix.data(), VLIBErrorGet());
  RemoveCacheFiles(prefix, suffixes);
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
  // A directory another user made at a live name is exchanged out of the
  // way by the commit's renames (base's PlaceFile).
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

namespace {

// Writes every page of the file that the library holds in memory, and syncs
// it.
int SyncCacheFile(VALTBDB* file, const char* unit) {
  DB* db = bdb::Db(file);
  if (db->sync(db, 0) != 0) return bdb::FailedCall(bdb::Call::kSync, unit, __LINE__);
  return 0;
}

int SyncCacheFiles(std::span<const CacheStamp> stamps, const char* unit) {
  for (const CacheStamp& stamp : stamps) {
    if (SyncCacheFile(stamp.file, unit) != 0) return -1;
  }
  return 0;
}

}  // namespace

int StampCacheFiles(std::span<const CacheStamp> stamps, const char* unit) {
  if (SyncCacheFiles(stamps, unit) != 0) return -1;
  for (const CacheStamp& stamp : stamps) {
    if (VALTBDbConfSyncTimeSet(stamp.file, stamp.time) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbConfSyncTimeSet() failed!! valterr=0x%04X", unit, __LINE__,
             VLIBErrorGet());
      return -1;
    }
  }
  return SyncCacheFiles(stamps, unit);
}

int MarkCacheFilesChanging(std::span<VALTBDB* const> files, const char* unit) {
  if (RefuseUnlessCurrent(files, unit, __LINE__) != 0) return -1;
  return MarkCacheFilesStale(files, unit);
}

int MarkCacheFilesStale(std::span<VALTBDB* const> files, const char* unit) {
  std::vector<VALTBDB*> cleared;
  for (VALTBDB* file : files) {
    if (file == nullptr) continue;
    int32_t stored = 0;
    if (bdb::GetInt32Record(file, bdb::kSyncTimeKey, &stored, unit) == 0 && stored == 0) continue;
    if (VALTBDbConfSyncTimeSet(file, 0) != 0) {
      SysLog(LOG_ERR, "%s:%d VALTBDbConfSyncTimeSet() failed!! valterr=0x%04X", unit, __LINE__,
             VLIBErrorGet());
      return -1;
    }
    cleared.push_back(file);
  }
  for (VALTBDB* file : cleared) {
    if (SyncCacheFile(file, unit) != 0) return -1;
  }
  return 0;
}

namespace {

// What the check finds of an open set.
enum class SetState {
  kCurrent,     // every sync time equals its text file's time
  kReplaced,    // another process replaced the set (a deprecated flag is 1)
  kStale,       // a text file changed, or a build never finished
  kUnreadable,  // a deprecated flag or a sync time cannot be read: damaged
  kFailed,      // a text file cannot be stat'ed (recorded with unit)
};

SetState StateOf(const CacheCheck& check) {
  for (VALTBDB* file : check.files) {
    const int flag = VALTBDbDeprecatedGet(file);
    if (flag < 0) return SetState::kUnreadable;
    if (flag == 1) return SetState::kReplaced;
  }
  for (const CacheSource& source : check.sources) {
    struct stat st = {};
    if (stat(source.path, &st) != 0) {
      Fail(StatFailureCode(errno), check.unit, __LINE__);
      return SetState::kFailed;
    }
    const int need = VALTBDbIsNeedToRebuild(source.file, st.st_mtime);
    if (need < 0) {
      return VLIBErrorGet() == ERR_NOT_FOUND ? SetState::kStale : SetState::kUnreadable;
    }
    if (need != 0) return SetState::kStale;
  }
  return SetState::kCurrent;
}

}  // namespace

namespace {

int CheckSet(const CacheCheck& check) {
  SetState state = StateOf(check);
  if (state == SetState::kCurrent) return 0;
  if (state == SetState::kReplaced) return 1;
  if (state == SetState::kFailed) return -1;
  const CacheBuildLock lock(check.lock_path, check.lock_unit);
  if (!lock.held()) return Fail(ERR_LOCK_FAILED, check.unit, __LINE__);
  // A process that held the lock first may have rebuilt the cache (then
  // these files are deprecated) or finished its first build (then they are
  // up to date): either way a reopen is all this one needs.
  state = StateOf(check);
  if (state == SetState::kFailed) return -1;
  if (state == SetState::kCurrent || state == SetState::kReplaced) return 1;
  const bool damaged = state == SetState::kUnreadable;
  if (damaged) {
    SysLog(LOG_WARNING, "%s:%d cache cannot be read (valterr=0x%04X): rebuilt.", check.unit,
           __LINE__, VLIBErrorGet());
  }
  if (check.rebuild() != 0) {
    SysLog(LOG_ERR, "%s:%d %s failed, valterr=0x%04X", check.unit, __LINE__, check.rebuild_name,
           VLIBErrorGet());
    return -1;
  }
  for (VALTBDB* file : check.files) {
    // A damaged file may refuse the flag; the caller reopens the new set all
    // the same.
    if (VALTBDbDeprecatedSet(file, 1) != 0 && !damaged) return -1;
  }
  return 1;
}

}  // namespace

int CheckCacheSet(const CacheCheck& check) {
  const int checked = CheckSet(check);
  // Files to reopen were replaced by a newer set: neither they nor files
  // whose check failed may be changed or dumped.
  if (checked == 0) {
    NoteCacheCurrent(check.files);
  } else {
    NoteCacheNotCurrent(check.files, checked < 0 ? VLIBErrorGet() : ERR_OPEN_FAILED);
  }
  return checked;
}

}  // namespace valt
