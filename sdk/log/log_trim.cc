// The trimming: the newest records that fit are copied into a fresh linear
// log that replaces the old one.
#include <fcntl.h>
#include <unistd.h>
#include <valt/file.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.h"
#include "base/pause.h"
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

// The trimming's new file beside the log, made afresh (O_EXCL: nothing found
// at its name is followed or reused) and removed again unless it was renamed
// over the log or its rename failed.
class TempLog {
 public:
  TempLog() = default;
  TempLog(const TempLog&) = delete;
  TempLog& operator=(const TempLog&) = delete;
  ~TempLog() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool Create(const char* log_path) {
    std::vector<char> name(std::strlen(log_path) + 32);
    for (int attempt = 1;; ++attempt) {
      if (FileMakeTmpName(log_path, name.data(), static_cast<int>(name.size())) != 0) return false;
      fd_.reset(RetryOnEintr([&] {
        return ::open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLogMode);
      }));
      if (fd_) {
        path_ = name.data();
        return true;
      }
      if (attempt == kOpenTries) return false;
      Pause(kRetryPause);
    }
  }

  int fd() const { return fd_.get(); }

  // Syncs, closes and renames the file over the log. A failed rename leaves
  // the finished copy beside the log.
  bool Commit(const char* log_path) {
    if (!Sync(fd_.get()) || ::fchmod(fd_.get(), kLogMode) != 0 || fd_.Close() != 0) return false;
    const bool renamed = ::rename(path_.c_str(), log_path) == 0;
    path_.clear();
    return renamed;
  }

 private:
  std::string path_;  // while a file of ours is there
  UniqueFd fd_;
};

}  // namespace

int CopyNewest(int fd, const char* path, std::int64_t max_size) {
  const std::int64_t size = LogGetFileSize(fd);
  if (size < 0) return -1;
  // Measured under the lock: a writer may have added to it meanwhile.
  if (size <= max_size) return 0;
  const std::int64_t start = LogGetStartOffset(fd);
  const std::int64_t end = LogGetEndOffset(fd);
  if (!SoundOffset(start, size) || !SoundOffset(end, size)) return -1;

  RecordWalk walk(fd, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end),
                  static_cast<std::uint64_t>(size));
  const auto excess = static_cast<std::uint64_t>(size - max_size);
  for (std::uint64_t skipped = 0; skipped < excess;) {
    const std::optional<RecordWalk::Record> record = walk.Next();
    if (!record) break;
    skipped += record->length;
  }

  TempLog copy;
  if (!copy.Create(path) || LogCheckHeader(copy.fd()) != 0) return -1;
  const int line = walk.in_old_run() ? kLineCopyWrapped : kLineCopyLinear;
  std::uint64_t copy_end = kHeaderSize;
  std::string bytes;
  while (const std::optional<RecordWalk::Record> record = walk.Next()) {
    bytes.resize(record->length);
    // A record whose bytes cannot be read is left out.
    if (!LogReadExact(fd, static_cast<off_t>(record->offset), bytes.data(), bytes.size())) continue;
    if (!WriteAt(copy.fd(), copy_end, bytes)) {
      LogLine(line);
      return -1;
    }
    copy_end += bytes.size();
  }
  if (!LogSetEndOffset(copy.fd(), static_cast<std::uint32_t>(copy_end))) return -1;
  return copy.Commit(path) ? 0 : -1;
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
