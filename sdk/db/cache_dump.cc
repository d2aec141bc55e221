// The temporary files of the caches' dumps.
#include "db/cache_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>

#include <cerrno>
#include <cstdio>

#include "base/open_regular.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {

int OpenDumpTemp(const char* live, const char* tmp, std::optional<mode_t> new_mode,
                 const char* unit, UniqueFile* out) {
  struct stat live_st = {};
  const bool has_live = stat(live, &live_st) == 0;
  const mode_t mode = has_live ? (live_st.st_mode & 07777) : new_mode.value_or(0666);
  RegularFile file = OpenUnshared(tmp, O_WRONLY | O_CREAT, mode & 0777);
  if (file.failure != RegularFile::Failure::kNone || ftruncate(file.fd.get(), 0) != 0) {
    return ERR_OPEN_FAILED;
  }
  if (has_live && (file.st.st_uid != live_st.st_uid || file.st.st_gid != live_st.st_gid) &&
      fchown(file.fd.get(), live_st.st_uid, live_st.st_gid) != 0) {
    SysLog(LOG_ERR, "%s:%d fchown [%s] failed!! errno=%d/%m", unit, __LINE__, tmp, errno);
    return ERR_WRITE_FAILED;
  }
  // A leftover temporary file keeps no wider mode than the live file's.
  if ((has_live || new_mode) && fchmod(file.fd.get(), mode) != 0) {
    SysLog(LOG_ERR, "%s:%d fchmod [%s] failed!! errno=%d/%m", unit, __LINE__, tmp, errno);
    return ERR_WRITE_FAILED;
  }
  *out = file.TakeStream("w");
  return *out ? 0 : ERR_OPEN_FAILED;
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

int SyncDirectory(const char* path, const char* unit) {
  UniqueFd dir(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || fsync(dir.get()) != 0 || dir.Close() != 0) {
    SysLog(LOG_ERR, "%s:%d fsync [%s] failed!! errno=%d/%m", unit, __LINE__, path, errno);
    return Fail(ERR_WRITE_FAILED, unit, __LINE__);
  }
  return 0;
}

namespace {

bool Exists(const char* path) {
  struct stat st = {};
  return lstat(path, &st) == 0;
}

}  // namespace

int RenameDumpTemps(std::span<const DumpTempPair> pairs, std::span<const char* const> directories,
                    const char* unit, void (*log_failure)(const DumpTempPair& pair)) {
  bool renamed = false;
  for (const DumpTempPair& pair : pairs) {
    if (!Exists(pair.tmp)) continue;
    if (rename(pair.tmp, pair.live) != 0) {
      log_failure(pair);
      return Fail(ERR_RENAME_FAILED, unit, __LINE__);
    }
    renamed = true;
  }
  if (!renamed) return 0;
  for (const char* directory : directories) {
    if (SyncDirectory(directory, unit) != 0) return -1;
  }
  return 0;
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
