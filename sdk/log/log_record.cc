// The writer's and the trimming's steps: the record and its acting user, the
// header, the place of a record in the ring, and the copy of the newest
// records into a fresh file. Offsets are computed in 64 bits and checked
// against the file before a header word is written, so that a damaged log
// never makes a walk run on or a record land over the header.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <valt/file.h>
#include <valt/user.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fd.h"
#include "base/lock_wait.h"
#include "base/pause.h"
#include "internal/open_regular.h"
#include "internal/syslog.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

// The unit path and the source lines that the messages of failed writes
// name, as the device's log readers know them.
constexpr char kUnitPath[] = "sdk/valtlog1";
constexpr int kLineRecordLinear = 335;
constexpr int kLineWrapMarkLinear = 349;
constexpr int kLineRecordAfterWrap = 371;
constexpr int kLineWrapMarkWrapped = 410;
constexpr int kLineRecordWrapped = 432;
constexpr int kLineNoRecordAt16 = 150;
constexpr int kLineStart = 160;
constexpr int kLineEnd = 138;
constexpr int kLineMagic = 99;
constexpr int kLineNewStart = 104;
constexpr int kLineNewEnd = 110;
constexpr int kLineCopyWrapped = 533;
constexpr int kLineCopyLinear = 162;

// An open is tried 11 times, one second apart; the lock is waited for about
// ten seconds, tried every millisecond, so that writers that keep a log busy
// all get their turn long before that.
constexpr int kOpenTries = 11;
constexpr auto kRetryPause = std::chrono::seconds(1);
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(1);

constexpr mode_t kLogMode = 0600;
constexpr char kMagic[4] = {'V', 'A', 'L', 'T'};
constexpr char kWrapMark[kWrapMarkSize] = {0, 0};
constexpr std::uint32_t kUnreadable = 0xFFFFFFFF;
constexpr std::uint64_t kOffsetLimit = 0xFFFFFFFF;
constexpr char kAdmin[] = "admin";

void LogLine(int line) { SysLog(LOG_ERR, "%s : line %d", kUnitPath, line); }
void LogHeaderLine(int line) { SysLog(LOG_ERR, "%s: line %d", kUnitPath, line); }

// Little-endian words into a record or header being built.
char* StoreU16(char* at, std::uint32_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>((value >> 8) & 0xFF);
  return at + 2;
}

char* StoreU32(char* at, std::uint32_t value) {
  return StoreU16(StoreU16(at, value & 0xFFFF), value >> 16);
}

// Writes every byte at the offset; a failure is logged with the count.
bool WriteAt(int fd, std::uint64_t offset, std::string_view bytes) {
  std::string_view left = bytes;
  while (!left.empty()) {
    const ssize_t written = RetryOnEintr(
        [&] { return ::pwrite(fd, left.data(), left.size(), static_cast<off_t>(offset)); });
    if (written <= 0) {
      LogWriteError(static_cast<int>(bytes.size()));
      return false;
    }
    left.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool Sync(int fd) {
  return RetryOnEintr([&] { return ::fsync(fd); }) == 0;
}

std::uint32_t U32At(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The header word at the offset, or -1.
std::int64_t ReadWord(int fd, off_t offset) {
  unsigned char bytes[4];
  if (!LogReadExact(fd, offset, bytes, sizeof bytes)) return -1;
  return U32At(bytes);
}

// Reads up to count bytes at the offset, fewer at the end of the file or
// after a failed read: how many arrived.
std::size_t ReadUpTo(int fd, off_t offset, unsigned char* buffer, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = RetryOnEintr(
        [&] { return ::pread(fd, buffer + got, count - got, offset + static_cast<off_t>(got)); });
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool WriteWord(int fd, std::uint32_t offset, std::uint32_t value, int line) {
  char bytes[4];
  StoreU32(bytes, value);
  if (WriteAt(fd, offset, std::string_view(bytes, sizeof bytes))) return true;
  LogHeaderLine(line);
  return false;
}

// A header offset the log can use: one that was read, lies past the header
// and inside the file.
bool SoundOffset(std::int64_t offset, std::int64_t size) {
  return offset >= kHeaderSize && offset != kUnreadable && offset <= size;
}

// The length of the record at pos when one can stand there: at least a
// record's header, ending within limit. Anything else (a wrap mark, bytes
// that cannot be read, a damaged length) ends the run of records there.
std::optional<std::uint32_t> RecordLengthAt(int fd, std::uint64_t pos, std::uint64_t limit) {
  unsigned char bytes[2];
  if (pos + sizeof bytes > limit ||
      !LogReadExact(fd, static_cast<off_t>(pos), bytes, sizeof bytes)) {
    return std::nullopt;
  }
  const std::uint32_t length = bytes[0] | (bytes[1] << 8);
  if (length < kRecordHeaderSize || pos + length > limit) return std::nullopt;
  return length;
}

// The place of one record in the ring. Records are dropped from the start
// (the oldest) until the new one fits, and each new start reaches the disk
// before the record that overwrites what it dropped.
class Ring {
 public:
  Ring(int fd, std::uint32_t max, std::uint64_t start, std::uint64_t end)
      : fd_(fd), max_(max), start_(start), written_start_(start), end_(end) {}

  // Writes the record; its end, or nothing when a write failed or no place
  // was found.
  std::optional<std::uint64_t> Place(std::string_view record) {
    length_ = record.size();
    if (start_ <= end_) return PlaceLinear(record);
    return PlaceWrapped(record);
  }

 private:
  // Room for the record at `at` with a wrap mark after it. A maximum of 0
  // has room everywhere: such a log is trimmed to its header before every
  // record and keeps only the newest.
  bool HasRoomAt(std::uint64_t at) const {
    if (at + length_ + kWrapMarkSize > kOffsetLimit) return false;
    return max_ == 0 || at + kWrapMarkSize + length_ <= max_;
  }

  std::optional<std::uint64_t> PlaceLinear(std::string_view record) {
    if (HasRoomAt(end_)) return WriteRecord(end_, record, kLineRecordLinear);
    if (!WriteWrapMark(end_, kLineWrapMarkLinear)) return std::nullopt;
    std::uint64_t freed = 0;
    while (freed <= length_) {
      // The records end at the wrap mark just written.
      const std::optional<std::uint32_t> dropped =
          start_ < end_ ? RecordLengthAt(fd_, start_, end_) : std::nullopt;
      if (!dropped) {
        // None is left: the new record is the only one.
        start_ = kHeaderSize;
        break;
      }
      start_ += *dropped;
      freed += *dropped;
    }
    if (!WriteStart()) return std::nullopt;
    return WriteRecord(kHeaderSize, record, kLineRecordAfterWrap);
  }

  std::optional<std::uint64_t> PlaceWrapped(std::string_view record) {
    if (start_ - end_ > length_) return WriteRecord(end_, record, kLineRecordWrapped);
    std::uint64_t freed = start_ - end_;
    bool old_run_over = false;
    while (freed <= length_) {
      if (const std::optional<std::uint32_t> dropped = RecordLengthAt(fd_, start_, kOffsetLimit)) {
        start_ += *dropped;
        freed += *dropped;
        continue;
      }
      // The old run is used up. Meeting the end of a run a second time means
      // every record was dropped up to the wrap mark just written: the record
      // fails, the start kept where the dropping left it.
      if (old_run_over) {
        WriteStart();
        return std::nullopt;
      }
      old_run_over = true;
      const std::optional<std::uint32_t> first = RecordLengthAt(fd_, kHeaderSize, kOffsetLimit);
      if (!first) {
        LogLine(kLineNoRecordAt16);
        WriteStart();
        return std::nullopt;
      }
      start_ = kHeaderSize;
      // With room after the end the log turns linear and nothing is dropped,
      // even when the room is exactly the record's length.
      if (HasRoomAt(end_)) break;
      if (!WriteWrapMark(end_, kLineWrapMarkWrapped)) return std::nullopt;
      end_ = kHeaderSize;
      start_ = kHeaderSize + *first;
      freed = *first;
    }
    if (!WriteStart()) return std::nullopt;
    return WriteRecord(end_, record, kLineRecordWrapped);
  }

  bool WriteWrapMark(std::uint64_t at, int line) {
    if (WriteAt(fd_, at, std::string_view(kWrapMark, sizeof kWrapMark))) return true;
    LogLine(line);
    return false;
  }

  // The start, when it moved, reaches the disk before anything it freed is
  // overwritten.
  bool WriteStart() {
    if (start_ == written_start_) return true;
    if (!LogSetStartOffset(fd_, static_cast<std::uint32_t>(start_))) return false;
    written_start_ = start_;
    return true;
  }

  std::optional<std::uint64_t> WriteRecord(std::uint64_t at, std::string_view record, int line) {
    if (!WriteAt(fd_, at, record)) {
      LogLine(line);
      return std::nullopt;
    }
    return at + record.size();
  }

  const int fd_;
  const std::uint64_t max_;
  std::uint64_t start_;
  std::uint64_t written_start_;
  std::uint64_t end_;
  std::uint64_t length_ = 0;
};

RegularFile OpenLog(const char* path, int flags) {
  for (int attempt = 1;; ++attempt) {
    RegularFile log = OpenUnshared(path, flags, kLogMode);
    if (log.fd || attempt == kOpenTries) return log;
    Pause(kRetryPause);
  }
}

// True while the path names the open file. A trimming renames its copy over
// the log while it holds the lock, so a process that waited for the lock
// then holds a file that is no longer the log.
bool StillAtPath(const char* path, const struct stat& opened) {
  struct stat now;
  return ::lstat(path, &now) == 0 && now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
}

enum class LockOutcome {
  kHeld,
  kNotHeld,       // not got in time (or flock refused): the caller goes on without it
  kReopenFailed,  // the log was replaced and the new one cannot be opened
};

// Takes the exclusive lock of the log open as *log, opening the file anew
// whenever the path has come to name another one.
LockOutcome LockLog(const char* path, int flags, RegularFile* log) {
  LockWait wait = LockWait::UntilDeadline(kLockWait, kLockPoll);
  while (FlockWithin(log->fd.get(), LOCK_EX | LOCK_NB, wait) == FlockResult::kLocked) {
    if (StillAtPath(path, log->st)) return LockOutcome::kHeld;
    *log = OpenLog(path, flags);
    if (!log->fd) return LockOutcome::kReopenFailed;
    // The new file is tried at once.
    wait.RetryAtOnce();
  }
  return LockOutcome::kNotHeld;
}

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

// The trimming of the log at path, open as fd and locked by the caller, to
// at most max_size bytes. The file stays open, and locked, until its copy has
// replaced it.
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

}  // namespace

std::string LogGetUserName() {
  std::string name;
  if (const char* env = std::getenv("USERNAME")) {
    name = env;
  } else {
    PVALTUSER found = nullptr;
    const int result = VALTUserGetByUid(static_cast<int>(::geteuid()), &found);
    const std::unique_ptr<VALTUSER, decltype(&VALTUserFree)> user(found, &VALTUserFree);
    if (result == 0 && user != nullptr) name = user->szName;
  }
  if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  if (name == "root") name = kAdmin;
  return name;
}

std::optional<std::string> EncodeRecord(std::uint16_t level, std::uint32_t code, std::uint32_t time,
                                        std::string_view program, std::string_view user,
                                        const std::array<std::string_view, 4>& texts) {
  std::uint64_t total = kRecordHeaderSize + program.size() + user.size();
  for (std::string_view text : texts) total += text.size();
  if (total > kMaxRecordSize) return std::nullopt;
  std::string record(total, '\0');
  char* at = record.data();
  at = StoreU16(at, static_cast<std::uint32_t>(total));
  at = StoreU16(at, level);
  at = StoreU32(at, time);
  at = StoreU16(at, static_cast<std::uint32_t>(program.size()));
  at = StoreU16(at, static_cast<std::uint32_t>(user.size()));
  at = StoreU32(at, code);
  for (std::string_view text : texts) at = StoreU16(at, static_cast<std::uint32_t>(text.size()));
  for (std::string_view piece : {program, user, texts[0], texts[1], texts[2], texts[3]}) {
    at = std::copy(piece.begin(), piece.end(), at);
  }
  return record;
}

std::optional<std::string> LogBuildRecord(std::uint16_t level, std::uint32_t code,
                                          const std::array<std::string_view, 4>& texts) {
  return EncodeRecord(level, code, static_cast<std::uint32_t>(::time(nullptr)),
                      program_invocation_short_name, LogGetUserName(), texts);
}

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
  constexpr int kFlags = O_RDWR | O_CREAT;
  bool trim = trim_to.has_value();
  const int trim_size = trim_to.value_or(0);
  RegularFile log;
  if (trim) {
    // The trimming's look for the file: one that is not there is created
    // with nothing to trim.
    log = OpenUnshared(path, O_RDWR, kLogMode);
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
  Ring ring(fd, max, static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end));
  const std::optional<std::uint64_t> new_end = ring.Place(record);
  if (!new_end || !LogSetEndOffset(fd, static_cast<std::uint32_t>(*new_end))) return -1;
  if ((log.st.st_mode & 07777) != kLogMode) ::fchmod(fd, kLogMode);
  return 0;
}

int LogCheckHeader(int fd, HeaderWords* words) {
  unsigned char header[kHeaderSize];
  const std::size_t got = ReadUpTo(fd, 0, header, sizeof header);
  if (got >= sizeof kMagic && std::memcmp(header, kMagic, sizeof kMagic) == 0) {
    if (words != nullptr) {
      words->start = got >= kStartOffset + 4 ? U32At(header + kStartOffset) : -1;
      words->end = got >= kEndOffset + 4 ? U32At(header + kEndOffset) : -1;
    }
    return 0;
  }
  if (!WriteAt(fd, 0, std::string_view(kMagic, sizeof kMagic))) {
    LogHeaderLine(kLineMagic);
    return -1;
  }
  if (!WriteWord(fd, kStartOffset, kHeaderSize, kLineNewStart) ||
      !WriteWord(fd, kEndOffset, kHeaderSize, kLineNewEnd)) {
    return -1;
  }
  if (words != nullptr) *words = {kHeaderSize, kHeaderSize};
  return 0;
}

std::int64_t LogGetStartOffset(int fd) { return ReadWord(fd, kStartOffset); }

std::int64_t LogGetEndOffset(int fd) { return ReadWord(fd, kEndOffset); }

bool LogSetStartOffset(int fd, std::uint32_t start) {
  return WriteWord(fd, kStartOffset, start, kLineStart) && Sync(fd);
}

bool LogSetEndOffset(int fd, std::uint32_t end) {
  return Sync(fd) && WriteWord(fd, kEndOffset, end, kLineEnd);
}

int LogCopyNewest(std::int64_t max_size, const char* path) {
  RegularFile log = OpenLog(path, O_RDONLY);
  if (!log.fd || LockLog(path, O_RDONLY, &log) == LockOutcome::kReopenFailed) return -1;
  return CopyNewest(log.fd.get(), path, max_size);
}

void LogNotExisted(const char* path) {
  SysLog(LOG_ERR, "VALTLogChangeSize : logfile %s not existed", path);
}

bool LogReadExact(int fd, off_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = RetryOnEintr([&] { return ::pread(fd, out, count, offset); });
    if (got <= 0) return false;
    out += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

std::int64_t LogGetFileSize(int fd) { return ::lseek(fd, 0, SEEK_END); }

}  // namespace valt::log
