// The writer: a record appended to a log under its lock, after the trimming
// the caller asked for.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/syslog.h"
#include "log/log_file.h"
#include "log/log_internal.h"

namespace valt::log {

int LogWriteRecord(const char* path, std::uint16_t level, std::uint32_t code,
                   const std::array<std::string_view, 4>& texts, std::optional<int> trim_to) {
  const std::optional<std::string> record = LogBuildRecord(level, code, texts);
  if (!record) return -1;
  return LogWriteEncoded(path, *record, trim_to);
}

int LogWriteEncoded(const char* path, std::string_view record, std::optional<int> trim_to) {
  const auto max = static_cast<std::uint32_t>(CurrentMax());
  // A record that cannot fit even an empty log is refused before the file is
  // touched: dropping could never make room for it.
  if (record.size() > kMaxRecordSize ||
      (max != 0 &&
       static_cast<std::int64_t>(record.size()) > static_cast<std::int64_t>(max) - kMaxOverhead)) {
    return -1;
  }
  // The log is only read and written with pread and pwrite, which a regular
  // file never makes wait: the open's non-blocking mode may stay.
  constexpr int kFlags = O_RDWR | O_CREAT | O_NONBLOCK;
  bool trim = trim_to.has_value();
  const int trim_size = trim_to.value_or(0);
  RegularFile log;
  if (trim) {
    // The trimming's look for the file: one that is not there is created
    // with nothing to trim.
    log = OpenUnshared(path, O_RDWR | O_NONBLOCK, kLogMode);
    if (!log.fd && log.failure == RegularFile::Failure::kOpen && log.open_errno == ENOENT) {
      LogNotExisted(path);
      trim = false;
    }
  }
  if (!log.fd) log = OpenLog(path, kFlags);
  if (log.fd && LockLog(path, kFlags, &log) == LockOutcome::kReopenFailed) log.fd.reset();
  // Trimmed under the writer's own lock, which it keeps until the trimmed
  // copy has replaced the file; the writer then takes the new file's lock.
  if (log.fd && trim && log.st.st_size > trim_size &&
      CopyNewest(log.fd.get(), path, trim_size) == 0 &&
      LockLog(path, kFlags, &log) == LockOutcome::kReopenFailed) {
    log.fd.reset();
  }
  if (!log.fd) {
    SysLog(LOG_ERR, "logfile %s open error while writing!", path);
    return -1;
  }
  const int fd = log.fd.get();
  HeaderWords words;
  if (LogCheckHeader(fd, &words) != 0) return -1;
  std::int64_t start = words.start;
  std::int64_t end = words.end;
  // The size the open saw, unless another writer has added to the file
  // since: measured again before an offset past it counts as damaged.
  std::int64_t size = log.st.st_size;
  if (!SoundOffset(start, size) || !SoundOffset(end, size)) size = LogGetFileSize(fd);
  if (!SoundOffset(start, size) || !SoundOffset(end, size)) {
    if (!LogSetStartOffset(fd, kHeaderSize) || !LogSetEndOffset(fd, kHeaderSize)) return -1;
    start = end = kHeaderSize;
  }
  const std::optional<std::uint64_t> new_end = PlaceRecord(
      fd, max, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end), record);
  if (!new_end || !LogSetEndOffset(fd, static_cast<std::uint32_t>(*new_end))) return -1;
  if ((log.st.st_mode & 07777) != kLogMode) ::fchmod(fd, kLogMode);
  return 0;
}

}  // namespace valt::log
