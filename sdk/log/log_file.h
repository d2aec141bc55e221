// What the log file's steps share: the writer (log_write.cc), the ring
// (log_ring.cc), the header and the file's bytes (log_header.cc), the lock
// (log_lock.cc) and the trimming (log_trim.cc). Offsets are computed in 64
// bits and checked against the file before a header word is written, so that
// a damaged log never makes a walk run on or a record land over the header.
#ifndef VALT_SDK_LOG_LOG_FILE_H_
#define VALT_SDK_LOG_LOG_FILE_H_

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/open_regular.h"

namespace valt::log {

inline constexpr mode_t kLogMode = 0600;

// An open (of the log, or of the trimming's new file) is tried 11 times, one
// second apart.
inline constexpr int kOpenTries = 11;
inline constexpr auto kRetryPause = std::chrono::seconds(1);

// Logs the source line that the message of a failed record, wrap mark or copy
// write names, as the device's log readers know it.
void LogLine(int line);

// Little-endian words into a record or header being built; the end of what
// was stored.
char* StoreU16(char* at, std::uint32_t value);
char* StoreU32(char* at, std::uint32_t value);

// Writes every byte at the offset; a failure is logged with the count.
bool WriteAt(int fd, std::uint64_t offset, std::string_view bytes);

// fsync, tried again when a signal cuts it short.
bool Sync(int fd);

// A header offset the log can use: one that was read, lies past the header
// and inside the file.
bool SoundOffset(std::int64_t offset, std::int64_t size);

// Logs what a refused write of the start word logs. The trimming reads the
// log without writing to it: where a writer would reset damaged offsets to
// 16, the trimming reports that reset as refused and leaves the log as it is.
void LogStartResetRefused();

// The length of the record at pos when one can stand there: at least a
// record's header, ending within limit. Anything else (a wrap mark, bytes
// that cannot be read, a damaged length) ends the run of records there.
std::optional<std::uint32_t> RecordLengthAt(int fd, std::uint64_t pos, std::uint64_t limit);

// Writes the record into the ring of the open log whose records run from
// start to end, under the maximum max (0: none): records are dropped from the
// start (the oldest) until it fits. Its end, or nothing when a write failed
// or no place was found.
std::optional<std::uint64_t> PlaceRecord(int fd, std::uint32_t max, std::uint64_t start,
                                         std::uint64_t end, std::string_view record);

// Opens the log (OpenUnshared, mode 0600), tried kOpenTries times.
RegularFile OpenLog(const char* path, int flags);

enum class LockOutcome {
  kHeld,
  kNotHeld,       // not got in time (or flock refused): the caller goes on without it
  kReopenFailed,  // the log was replaced and the new one cannot be opened
};

// Takes the exclusive lock of the log open as *log, opening the file anew
// whenever the path has come to name another one.
LockOutcome LockLog(const char* path, int flags, RegularFile* log);

// The trimming of the log at path, open as fd and locked by the caller, to
// at most max_size bytes. The file stays open, and locked, until its copy has
// replaced it. 0, or -1.
int CopyNewest(int fd, const char* path, std::int64_t max_size);

}  // namespace valt::log

#endif  // VALT_SDK_LOG_LOG_FILE_H_
