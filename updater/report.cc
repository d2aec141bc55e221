// The updater's reports: system log, update log, progress file, and the one
// way to run a shell command.
#include "report.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <valt/error.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "base/fd.h"
#include "base/lock_wait.h"
#include "base/open_regular.h"
#include "fixed_paths.h"

namespace {

// The update log is emptied at the start of a run beyond this size.
constexpr long long kUpdateLogLimit = 10000;
// Tries of the progress file's lock after the first, and the pause before each.
constexpr int kLockRetries = 20;
constexpr std::chrono::microseconds kLockRetryPause(337);

// Opens the file for writing in place, or creates it. The progress file lies
// in a directory everyone can write to, and the updater runs as root: a link
// planted there is never followed, nor a file with a second name (a hard link
// to a system file) or another user's file written; each is replaced by a
// file of the updater's own, and a FIFO never holds the update up. A plain
// descriptor, not a stream: a record is one write at the file's start, and the
// progress file takes one record after every chunk of a partition written or
// read back.
valt::UniqueFd OpenRecordFile(const char* szPath) {
  valt::RegularFile file = valt::OpenWithoutPlanted(szPath, O_RDWR, valt::kUnsharedFile);
  if (file.failure != valt::RegularFile::Failure::kOpen) return std::move(file.fd);
  // Missing, or not readable: written afresh, as a new file would be.
  file = valt::OpenWithoutPlanted(szPath, O_WRONLY | O_CREAT, valt::kUnsharedFile);
  if (file.fd && ftruncate(file.fd.get(), 0) != 0) file.fd.reset();
  return std::move(file.fd);
}

// What becomes of a record whose file could not be locked.
enum class Unlocked {
  kDrop,   // not written: -2
  kWrite,  // written all the same, in one write
};

// Why the lock of a record's file was not had, for the log.
std::string LockFailure(valt::FlockResult result, int error) {
  if (result == valt::FlockResult::kBusy) return "another process holds its lock";
  return std::strerror(error);
}

// One write of the whole record at the start of the descriptor, which was
// just opened: a reader sees the old record or the new one, never one that a
// second write completes, also when the record had to be written without the
// lock. A short write is a failure.
bool WriteWholeRecord(int fd, std::string_view text) {
  ssize_t written;
  do {
    written = write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(text.size());
}

// Writes the record at offset 0 of the file (no truncation) under an
// exclusive flock. A lock that cannot be had is logged under fn with the
// file, the reason and the record: any user who may read the file may also
// hold its lock as long as he likes, so a record that must reach the file is
// written without it. 0; -1 no file; -2 no lock (record dropped); -3 not
// written.
int WriteRecord(const char* fn, const char* szPath, const char* szText, int fWait,
                Unlocked unlocked) {
  valt::UniqueFd file = OpenRecordFile(szPath);
  if (!file) return -1;
  const int fd = file.get();
  // Without fWait one try, else the retries after it.
  const std::chrono::microseconds retries =
      fWait != 0 ? kLockRetries * kLockRetryPause : std::chrono::microseconds(0);
  valt::LockWait wait = valt::LockWait::Counted(retries, kLockRetryPause);
  const valt::FlockResult lock = valt::FlockWithin(fd, LOCK_EX | LOCK_NB, wait);
  const bool locked = lock == valt::FlockResult::kLocked;
  if (!locked) {
    const std::string why = LockFailure(lock, errno);
    const bool drop = unlocked == Unlocked::kDrop;
    UPDTSysLog("%s(%d): cannot lock %s (%s), the record [%s] is %s", fn, __LINE__, szPath,
               why.c_str(), szText, drop ? "dropped" : "written without the lock");
    if (drop) return -2;
  }
  // Under the lock the record reaches the file before the lock is released,
  // so a reader that takes the lock sees it whole.
  const bool written = WriteWholeRecord(fd, szText);
  if (locked) valt::Flock(fd, LOCK_UN);
  const bool closed = file.Close() == 0;
  return written && closed ? 0 : -3;
}

}  // namespace

void UPDTSysLog(const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  vsyslog(LOG_ERR, szFormat, args);
  va_end(args);
}

void UPDTSysLogAt(int priority, const char* szFormat, ...) {
  va_list args;
  va_start(args, szFormat);
  vsyslog(priority, szFormat, args);
  va_end(args);
}

void UPDTWriteLog(const char* szText) {
  if (szText == nullptr) return;
  char stamp[64] = {};
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local) != nullptr)
    strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string line = stamp;
  line += '\t';
  line += szText;
  VLIBErrorLogSet(kUpdateLogPath, line.c_str());
}

void UPDTCheckLogSize(void) {
  struct stat st {};
  if (stat(kUpdateLogPath, &st) == 0 && static_cast<long long>(st.st_size) > kUpdateLogLimit) {
    VLIBErrorLogClear(kUpdateLogPath);
  }
}

int UPDTExecuteStatus(const char* szCmd) {
  if (szCmd == nullptr) return -1;
  return system(szCmd);
}

int UPDTExecute(const char* szCmd) {
  if (szCmd == nullptr) return -1;
  const int status = UPDTExecuteStatus(szCmd);
  if (status == -1) {
    UPDTSysLog("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, szCmd, -1);
    return -1;
  }
  // Only a normal exit with status 0 is success: a command that a signal
  // ended did not finish its work.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  const int ret = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  UPDTSysLog("%s(%d): failed to execute cmd=[%s], ret = %d", "UPDTExecute", __LINE__, szCmd, ret);
  return -1;
}

int UPDTWriteLockedFile(const char* szPath, const char* szText, int fWait) {
  return WriteRecord("UPDTWriteLockedFile", szPath, szText, fWait, Unlocked::kDrop);
}

int UPDTSetProgress(char chPhase, int iNumber) {
  char record[32];
  snprintf(record, sizeof record, "%c:%d:      ", chPhase, iNumber);
  // The write and verify loops report after every chunk, and most chunks do
  // not move the percentage: a record the file already holds from this run
  // is not written again. Only a record that reached the file counts.
  static std::string last_written;
  if (last_written == record) return 0;
  // Every record may be the run's last, the one that tells its result: none
  // is dropped for want of the lock.
  const int result = WriteRecord("UPDTSetProgress", kProgressPath, record, 1, Unlocked::kWrite);
  if (result == 0) last_written = record;
  return result;
}
