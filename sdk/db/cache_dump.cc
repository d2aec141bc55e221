// The temporary files of the caches' dumps.
#include "db/cache_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/replace.h"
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

bool Exists(const char* path) {
  struct stat st = {};
  return lstat(path, &st) == 0;
}

}  // namespace

int RenameDumpTemps(std::span<const DumpTempPair> pairs, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair)) {
  std::vector<PendingFile> files;
  std::vector<const DumpTempPair*> of_file;
  for (const DumpTempPair& pair : pairs) {
    if (!Exists(pair.tmp)) continue;
    files.push_back({pair.tmp, pair.live});
    of_file.push_back(&pair);
  }
  const ReplaceResult committed = CommitFiles(files);
  if (committed.ok()) return 0;
  errno = committed.error;
  if (committed.failure == ReplaceResult::Failure::kRename) {
    log_failure(*of_file[committed.index]);
    return Fail(ERR_RENAME_FAILED, unit, __LINE__);
  }
  const PendingFile& failed = files[committed.index];
  const char* synced =
      committed.failure == ReplaceResult::Failure::kSyncDirectory ? failed.live : failed.temp;
  SysLog(LOG_ERR, "%s:%d fsync [%s] failed!! errno=%d/%m", unit, __LINE__, synced,
         committed.error);
  return Fail(ERR_WRITE_FAILED, unit, __LINE__);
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
