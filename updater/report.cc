// The updater's reports: system log, update log, progress file, and the one
// way to run a shell command.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <valt/error.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/fd.h"
#include "base/io.h"
#include "updater.h"

namespace {

// The update log is emptied at the start of a run beyond this size.
constexpr long long kUpdateLogLimit = 10000;
// Tries of the progress file's lock after the first, and the pause after each.
constexpr int kLockRetries = 20;
constexpr useconds_t kLockRetryPauseUs = 337;

// Opens the file for writing in place ("r+"), or creates it ("w"). A
// symbolic link is never followed: the progress file lies in a directory
// everyone can write to, and a planted link must not turn a record into a
// write into another file. A plain descriptor, not a stream: a record is one
// write at the file's start (or into a FIFO), and the progress file takes
// one record after every chunk of a partition written or read back.
valt::UniqueFd OpenRecordFile(const char* szPath) {
  valt::UniqueFd fd(open(szPath, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) fd.reset(open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  return fd;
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

int UPDTExecute(const char* szCmd) {
  if (szCmd == nullptr) return -1;
  const int status = system(szCmd);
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
  valt::UniqueFd file = OpenRecordFile(szPath);
  if (!file) return -1;
  const int fd = file.get();
  bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  for (int retry = 0; !locked && fWait != 0 && retry < kLockRetries; ++retry) {
    locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked) usleep(kLockRetryPauseUs);
  }
  if (!locked) return -2;
  // The record reaches the file before the lock is released, so a reader
  // that takes the lock sees it whole.
  const bool written = valt::WriteAll(fd, szText);
  flock(fd, LOCK_UN);
  const bool closed = file.Close() == 0;
  return written && closed ? 0 : -3;
}

int UPDTSetProgress(char chPhase, int iNumber) {
  char record[32];
  snprintf(record, sizeof record, "%c:%d:      ", chPhase, iNumber);
  return UPDTWriteLockedFile(kProgressPath, record, 1);
}
