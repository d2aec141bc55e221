// The place of a record in the log's ring.
#include <cstdint>
#include <optional>
#include <string_view>

#include "log/log_file.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

// The source lines that the messages of failed writes name, as the device's
// log readers know them.
constexpr int kLineRecordLinear = 335;
constexpr int kLineWrapMarkLinear = 349;
constexpr int kLineRecordAfterWrap = 371;
constexpr int kLineWrapMarkWrapped = 410;
constexpr int kLineRecordWrapped = 432;
constexpr int kLineNoRecordAt16 = 150;

constexpr char kWrapMark[kWrapMarkSize] = {0, 0};
constexpr std::uint64_t kOffsetLimit = 0xFFFFFFFF;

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

}  // namespace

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

std::optional<std::uint64_t> PlaceRecord(int fd, std::uint32_t max, std::uint64_t start,
                                         std::uint64_t end, std::string_view record) {
  return Ring(fd, max, start, end).Place(record);
}

}  // namespace valt::log
