// The temporary files of the caches' dumps.
#include "db/cache_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/lock.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/open_regular.h"
#include "base/replace.h"
#include "db/cache_files.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {

int OpenDumpTemp(const char* live, const char* tmp, std::optional<mode_t> new_mode,
                 const char* unit, UniqueFile* out) {
  struct stat live_st = {};
  const bool has_live = stat(live, &live_st) == 0;
  const mode_t mode = has_live ? (live_st.st_mode & 07777) : new_mode.value_or(0666);
  UniqueFd fd;
  if (!CreateTempFile(tmp, Leftover::kReuseFile, mode & 0777, &fd).ok()) return ERR_OPEN_FAILED;
  struct stat made = {};
  if (fstat(fd.get(), &made) != 0) return ERR_OPEN_FAILED;
  if (has_live && (made.st_uid != live_st.st_uid || made.st_gid != live_st.st_gid) &&
      fchown(fd.get(), live_st.st_uid, live_st.st_gid) != 0) {
    SysLog(LOG_ERR, "%s:%d fchown [%s] failed!! errno=%d/%m", unit, __LINE__, tmp, errno);
    return ERR_WRITE_FAILED;
  }
  if ((has_live || new_mode) && fchmod(fd.get(), mode) != 0) {
    SysLog(LOG_ERR, "%s:%d fchmod [%s] failed!! errno=%d/%m", unit, __LINE__, tmp, errno);
    return ERR_WRITE_FAILED;
  }
  out->reset(fdopen(fd.get(), "w"));
  if (!*out) return ERR_OPEN_FAILED;
  fd.release();
  return 0;
}

int DumpWriteCode(int error) { return error == ENOSPC ? ERR_DISK_FULL : ERR_WRITE_FAILED; }

int WriteDumpLine(FILE* out, std::string_view text, const char* tmp, const char* unit) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fputc('\n', out) == EOF) {
    const int error = errno;
    SysLog(LOG_ERR, "%s:%d write [%s] failed!! errno=%d/%m", unit, __LINE__, tmp, error);
    return Fail(DumpWriteCode(error), unit, __LINE__);
  }
  return 0;
}

namespace {

// Makes the marker's folder (root's alone) and the one holding it when they
// are missing: a device has them, a root made afresh may not.
void MakeMarkerFolder(const char* marker) {
  const std::string_view path(marker);
  const std::string folder(path.substr(0, path.rfind('/')));
  const std::string parent(folder.substr(0, folder.rfind('/')));
  mkdir(parent.c_str(), 0755);
  mkdir(folder.c_str(), 0700);
}

bool Exists(const char* path) {
  struct stat st = {};
  return lstat(path, &st) == 0;
}

}  // namespace

int RenameDumpTemps(std::span<const DumpTempPair> pairs, const char* marker, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair)) {
  std::vector<PendingFile> files;
  std::vector<const DumpTempPair*> of_file;
  for (const DumpTempPair& pair : pairs) {
    if (!Exists(pair.tmp)) continue;
    files.push_back({pair.tmp, pair.live});
    of_file.push_back(&pair);
  }
  if (files.empty()) return 0;
  MakeMarkerFolder(marker);
  const ReplaceResult committed = CommitFiles(files, marker);
  if (committed.ok()) return 0;
  errno = committed.error;
  if (committed.failure == ReplaceResult::Failure::kRename) {
    log_failure(*of_file[committed.index]);
    return Fail(ERR_RENAME_FAILED, unit, __LINE__);
  }
  if (committed.index >= files.size()) {
    SysLog(LOG_ERR, "%s:%d %s [%s] failed!! errno=%d/%m", unit, __LINE__, committed.call, marker,
           committed.error);
    return Fail(DumpWriteCode(committed.error), unit, __LINE__);
  }
  const PendingFile& failed = files[committed.index];
  const char* synced =
      committed.failure == ReplaceResult::Failure::kSyncDirectory ? failed.live : failed.temp;
  SysLog(LOG_ERR, "%s:%d fsync [%s] failed!! errno=%d/%m", unit, __LINE__, synced, committed.error);
  return Fail(DumpWriteCode(committed.error), unit, __LINE__);
}

namespace {

// Removes the cache's files and any a rebuild left, under its build lock.
void RemoveCache(const DumpCommit& commit, const char* unit) {
  const CacheBuildLock lock(commit.build_lock, unit);
  if (!lock.held()) return;
  const std::string_view prefix(commit.cache_prefix);
  const std::string folder(prefix.substr(0, prefix.rfind('/')));
  const std::string start = std::string(prefix.substr(prefix.rfind('/') + 1)).append(".");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(start)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

}  // namespace

int FinishFilesCommit(const char* marker, const char* unit) {
  using Outcome = FinishedCommit::Outcome;
  const FinishedCommit finished = FinishCommit(marker);
  switch (finished.outcome) {
    case Outcome::kNone:
      return 0;
    case Outcome::kFinished:
      SysLog(LOG_WARNING, "%s:%d finished the commit cut short that [%s] records", unit, __LINE__,
             marker);
      return 1;
    case Outcome::kTempMissing:
      SysLog(LOG_WARNING,
             "%s:%d [%s] was missing from the commit [%s] records: the files are used as they are",
             unit, __LINE__, finished.temp.c_str(), marker);
      return 1;
    case Outcome::kUnreadable:
      SysLog(LOG_WARNING, "%s:%d commit marker [%s] unreadable: the files are used as they are",
             unit, __LINE__, marker);
      return 1;
    case Outcome::kFailed:
      break;
  }
  SysLog(LOG_ERR, "%s:%d %s [%s] failed finishing the commit [%s] records. errno=%d", unit,
         __LINE__, finished.result.call != nullptr ? finished.result.call : "rename",
         finished.temp.c_str(), marker, finished.result.error);
  return Fail(ERR_RENAME_FAILED, unit, __LINE__);
}

int FinishDumpCommit(const DumpCommit& commit, const char* unit) {
  const int finished = FinishFilesCommit(commit.marker, unit);
  if (finished == 1) RemoveCache(commit, unit);
  return finished;
}

int RefuseAfterCutCommit(const DumpCommit& commit, const char* unit) {
  const int finished = FinishDumpCommit(commit, unit);
  if (finished <= 0) return finished;
  SysLog(LOG_ERR, "%s:%d the files changed behind the open cache: nothing is dumped", unit,
         __LINE__);
  return Fail(ERR_OPEN_FAILED, unit, __LINE__);
}

int RemoveDumpTemps(std::span<const DumpTempPair> pairs, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair)) {
  int result = 0;
  for (const DumpTempPair& pair : pairs) {
    if (!Exists(pair.tmp)) continue;
    if (unlink(pair.tmp) != 0) {
      log_failure(pair);
      result = Fail(ERR_REMOVE_FAILED, unit, __LINE__);
    }
  }
  return result;
}

}  // namespace valt
