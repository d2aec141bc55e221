// The temporary files of the caches' dumps.
#include "db/cache_dump.h"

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

#include "base/replace.h"
#include "db/cache_files.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {

// Only ENOSPC becomes ERR_DISK_FULL; any other errno, 0 included, gives ERR_WRITE_FAILED.
int DumpWriteCode(int error) { return error == ENOSPC ? ERR_DISK_FULL : ERR_WRITE_FAILED; }

namespace {

// The wording of the failed step: the dump's own for its four steps, the
// call with the file for the others.
DumpStep StepOf(const ReplaceResult& result, const DumpWording& wording) {
  // A null call compares as empty. It then matches none of the named steps and ends at the last
  // return, which names "replace".
  const std::string_view call = result.call != nullptr ? result.call : "";
  // A failed directory sync uses the sync wording whatever call it carries, the same as a failed
  // fsync of the file.
  if (result.failure == ReplaceResult::Failure::kSyncDirectory || call == "fsync") {
    return wording.sync;
  }
  if (call == "write") return wording.write;
  if (call == "fflush") return wording.flush;
  if (call == "fclose") return wording.close;
  // Any other step is logged by its library call name, with the file named.
  return {result.call != nullptr ? result.call : "replace", true};
}

// The code for a failed step. Example: kWrite with ENOSPC gives ERR_DISK_FULL, but fchown or
// fchmod gives ERR_WRITE_FAILED whatever errno was.
int CodeOf(const ReplaceResult& result) {
  const std::string_view call = result.call != nullptr ? result.call : "";
  switch (result.failure) {
    case ReplaceResult::Failure::kCreate:
      return ERR_OPEN_FAILED;
    case ReplaceResult::Failure::kRename:
      return ERR_RENAME_FAILED;
    default:
      return call == "fchown" || call == "fchmod" ? ERR_WRITE_FAILED : DumpWriteCode(result.error);
  }
}

}  // namespace

int DumpStepFailure(const ReplaceResult& result, const char* file, const DumpWording& wording,
                    const char* unit) {
  // Set first so that %m in the log prints the step's own error, not whatever errno holds now.
  errno = result.error;
  if (result.failure == ReplaceResult::Failure::kCreate) {
    // The open wording is logged as it stands, with no "failed" or errno added.
    SysLog(LOG_ERR, "%s:%d %s[%s]", unit, __LINE__, wording.open, file);
  } else if (const DumpStep step = StepOf(result, wording); step.names_file) {
    SysLog(LOG_ERR, "%s:%d %s [%s] failed!! errno=%d/%m", unit, __LINE__, step.name, file,
           result.error);
  } else {
    SysLog(LOG_ERR, "%s:%d %s failed!! errno=%d/%m", unit, __LINE__, step.name, result.error);
  }
  return Fail(CodeOf(result), unit, __LINE__);
}

int WriteDumpLine(FileReplacement* replacement, std::string_view text, const char* tmp,
                  const DumpWording& wording, const char* unit) {
  // The newline is written only after the text succeeds. A failure of either write is reported the
  // same way, with the errno the failed Write left.
  if (replacement->Write(text) && replacement->Write("\n")) return 0;
  // Tagged as the "write" call, so StepOf picks wording.write and CodeOf turns ENOSPC into
  // ERR_DISK_FULL.
  return DumpStepFailure({ReplaceResult::Failure::kWrite, errno, "write", 0}, tmp, wording, unit);
}

namespace {

// Makes the marker's folder (root's alone) and the one holding it when they
// are missing: a device has them, a root made afresh may not.
void MakeMarkerFolder(const char* marker) {
  // For "/r/a/b/m" the folder is "/r/a/b" and its parent "/r/a". A mkdir failure, such as the
  // folder already existing, is ignored.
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
    // Pairs with no temp file are skipped. of_file stays aligned with files, so committed.index
    // leads back to the caller's pair.
    if (!Exists(pair.tmp)) continue;
    files.push_back({pair.tmp, pair.live});
    of_file.push_back(&pair);
  }
  // With nothing written there is nothing to commit, and the marker folder is not made.
  if (files.empty()) return 0;
  MakeMarkerFolder(marker);
  const ReplaceResult committed = CommitFiles(files, marker);
  if (committed.ok()) return 0;
  errno = committed.error;
  if (committed.failure == ReplaceResult::Failure::kRename) {
    // A rename failure is logged through the caller's own wording for that pair.
    log_failure(*of_file[committed.index]);
    return Fail(ERR_RENAME_FAILED, unit, __LINE__);
  }
  // An index past the files means the failed step was on the marker itself, not on one of the
  // files.
  if (committed.index >= files.size()) {
    SysLog(LOG_ERR, "%s:%d %s [%s] failed!! errno=%d/%m", unit, __LINE__, committed.call, marker,
           committed.error);
    return Fail(DumpWriteCode(committed.error), unit, __LINE__);
  }
  const PendingFile& failed = files[committed.index];
  // A directory sync is logged with the live name, and a file sync with the temp name.
  const char* synced =
      committed.failure == ReplaceResult::Failure::kSyncDirectory ? failed.live : failed.temp;
  SysLog(LOG_ERR, "%s:%d fsync [%s] failed!! errno=%d/%m", unit, __LINE__, synced, committed.error);
  return Fail(DumpWriteCode(committed.error), unit, __LINE__);
}

namespace {

// Removes the cache's files and any a rebuild left, under its build lock.
void RemoveCache(const DumpCommit& commit, const char* unit) {
  const CacheBuildLock lock(commit.build_lock, unit);
  // Without the build lock nothing is removed, and no failure is reported.
  if (!lock.held()) return;
  const std::string_view prefix(commit.cache_prefix);
  const std::string folder(prefix.substr(0, prefix.rfind('/')));
  // For the prefix "/d/users", every entry of "/d" whose name begins "users." is removed. Errors
  // go into the error_code and are ignored.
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
  if (finished.moved_aside) {
    SysLog(LOG_WARNING, "%s:%d [%s] was a directory, no commit marker: moved aside", unit, __LINE__,
           marker);
  }
  for (const std::string& kept : finished.kept) {
    SysLog(LOG_WARNING, "%s:%d [%s] was written after the commit [%s] began: it is kept", unit,
           __LINE__, kept.c_str(), marker);
  }
  // 0 when no commit was pending, 1 when a cut-short commit was dealt with in any of the four
  // ways, and otherwise the failure.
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
    case Outcome::kDropped:
      SysLog(LOG_WARNING,
             "%s:%d the commit cut short that [%s] records had renamed nothing: it is dropped",
             unit, __LINE__, marker);
      return 1;
    case Outcome::kUnreadable:
      SysLog(LOG_WARNING, "%s:%d commit marker [%s] unreadable: the files are used as they are",
             unit, __LINE__, marker);
      return 1;
    case Outcome::kFailed:
      break;
  }
  // Only kFailed reaches here. Its call is named, or "rename" when there is none.
  SysLog(LOG_ERR, "%s:%d %s [%s] failed finishing the commit [%s] records. errno=%d", unit,
         __LINE__, finished.result.call != nullptr ? finished.result.call : "rename",
         finished.temp.c_str(), marker, finished.result.error);
  return Fail(ERR_RENAME_FAILED, unit, __LINE__);
}

int FinishDumpCommit(const DumpCommit& commit, const char* unit) {
  const int finished = FinishFilesCommit(commit.marker, unit);
  // Only a settled cut-short commit (1) removes the cache's files. 0 and a failure leave them in
  // place.
  if (finished == 1) RemoveCache(commit, unit);
  return finished;
}

int RefuseAfterCutCommit(const DumpCommit& commit, const char* unit) {
  const int finished = FinishDumpCommit(commit, unit);
  // 0 and a failure pass through unchanged. 1 means the files changed under the open cache, so the
  // dump is refused.
  if (finished <= 0) return finished;
  SysLog(LOG_ERR, "%s:%d the files changed behind the open cache: nothing is dumped", unit,
         __LINE__);
  return Fail(ERR_OPEN_FAILED, unit, __LINE__);
}

int RemoveDumpTemps(std::span<const DumpTempPair> pairs, const char* unit,
                    void (*log_failure)(const DumpTempPair& pair)) {
  // Every pair is tried even after a failure. result keeps the recorded failure, and temps that
  // are already absent count as done.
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
