// The trimming: the newest records that fit are copied into a fresh linear
// log that replaces the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/pause.h"
#include "base/process_temp.h"
#include "base/replace.h"
#include "internal/process_temp_name.h"
#include "internal/syslog.h"
#include "log/log_file.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

// The source lines that the messages of failed copy writes name, as the
// device's log readers know them.
constexpr int kLineCopyWrapped = 533;
constexpr int kLineCopyLinear = 162;

// Walks the records of a log oldest first: a wrapped log's old run from the
// start up to its wrap mark, then the run from offset 16 up to the end. A
// damaged length ends a run, so the walk always ends.
class RecordWalk {
 public:
  RecordWalk(int fd, std::uint64_t start, std::uint64_t end, std::uint64_t size)
      : fd_(fd), pos_(start), end_(end), size_(size), in_old_run_(end < start) {}

  struct Record {
    std::uint64_t offset;
    std::uint32_t length;
  };

  bool in_old_run() const { return in_old_run_; }

  std::optional<Record> Next() {
    if (in_old_run_) {
      if (const std::optional<std::uint32_t> length = RecordLengthAt(fd_, pos_, size_)) {
        return Take(*length);
      }
      in_old_run_ = false;
      pos_ = kHeaderSize;
    }
    if (pos_ >= end_) return std::nullopt;
    const std::optional<std::uint32_t> length = RecordLengthAt(fd_, pos_, end_);
    if (!length) {
      pos_ = end_;
      return std::nullopt;
    }
    return Take(*length);
  }

 private:
  Record Take(std::uint32_t length) {
    const Record record = {pos_, length};
    pos_ += length;
    return record;
  }

  const int fd_;
  std::uint64_t pos_;
  const std::uint64_t end_;
  const std::uint64_t size_;
  bool in_old_run_;
};

// Begins the trimming's new file beside the log, made afresh under a name of
// this process (ProcessTempName: nothing found at it is followed or reused),
// tried kOpenTries times a second apart. The replacement removes it again
// unless it was renamed over the log or its rename failed.
bool BeginCopy(const char* log_path, FileReplacement& copy) {
  ReplaceOptions options;
  options.mode = kLogMode;
  for (int attempt = 1;; ++attempt) {
    const std::string name = ProcessTempName(log_path);
    if (name.empty()) return false;
    options.temp_path = name.c_str();
    if (copy.Begin(log_path, options).ok()) return true;
    if (attempt == kOpenTries) return false;
    Pause(kRetryPause);
  }
}

}  // namespace

int CopyNewest(int fd, const char* path, std::int64_t max_size) {
  const std::int64_t size = LogGetFileSize(fd);
  if (size < 0) return -1;
  // Measured under the lock: a writer may have added to it meanwhile.
  if (size <= max_size) return 0;
  const std::int64_t start = LogGetStartOffset(fd);
  const std::int64_t end = LogGetEndOffset(fd);
  if (!SoundOffset(start, size) || !SoundOffset(end, size)) {
    LogStartResetRefused();
    return -1;
  }

  RecordWalk walk(fd, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end),
                  static_cast<std::uint64_t>(size));
  const auto excess = static_cast<std::uint64_t>(size - max_size);
  for (std::uint64_t skipped = 0; skipped < excess;) {
    const std::optional<RecordWalk::Record> record = walk.Next();
    if (!record) break;
    skipped += record->length;
  }

  // A copy is as large as the log may grow: those that trimmings killed
  // before their rename left go now, as nothing else would remove them.
  RemoveTempsOfGoneProcesses(path);
  FileReplacement copy;
  if (!BeginCopy(path, copy)) return -1;
  // The copy is written at its offsets, as the log itself is.
  const int copy_fd = copy.fd();
  if (LogCheckHeader(copy_fd) != 0) return -1;
  const int line = walk.in_old_run() ? kLineCopyWrapped : kLineCopyLinear;
  std::uint64_t copy_end = kHeaderSize;
  std::string bytes;
  while (const std::optional<RecordWalk::Record> record = walk.Next()) {
    bytes.resize(record->length);
    // A record whose bytes cannot be read is left out.
    if (!LogReadExact(fd, static_cast<off_t>(record->offset), bytes.data(), bytes.size())) continue;
    if (!WriteAt(copy_fd, copy_end, bytes)) {
      LogLine(line);
      return -1;
    }
    copy_end += bytes.size();
  }
  if (!LogSetEndOffset(copy_fd, static_cast<std::uint32_t>(copy_end))) return -1;
  // Renamed, the copy is the log: a folder that cannot be synced afterwards
  // does not undo the trimming.
  const ReplaceResult committed = copy.Commit();
  return committed.ok() || committed.failure == ReplaceResult::Failure::kSyncDirectory ? 0 : -1;
}

int LogCopyNewest(std::int64_t max_size, const char* path) {
  RegularFile log = OpenLog(path, O_RDONLY);
  if (!log.fd || LockLog(path, O_RDONLY, &log) == LockOutcome::kReopenFailed) return -1;
  return CopyNewest(log.fd.get(), path, max_size);
}

void LogNotExisted(const char* path) {
  SysLog(LOG_ERR, "VALTLogChangeSize : logfile %s not existed", path);
}

}  // namespace valt::log
