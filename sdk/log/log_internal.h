// What the log unit's files share: the log classes and their configuration,
// the process's current maximum, and the writer's and the trimming's steps,
// which take the log's path so that they can be tested and fuzzed anywhere.
#ifndef VALT_SDK_LOG_LOG_INTERNAL_H_
#define VALT_SDK_LOG_LOG_INTERNAL_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valt::log {

inline constexpr char kConfPath[] = "/etc/valtlog.conf";

// The file layout.
inline constexpr std::uint32_t kHeaderSize = 16;
inline constexpr std::uint32_t kStartOffset = 8;
inline constexpr std::uint32_t kEndOffset = 12;
inline constexpr std::uint32_t kRecordHeaderSize = 24;
inline constexpr std::uint32_t kMaxRecordSize = 0xFFFF;  // the u16 length field
inline constexpr std::uint32_t kWrapMarkSize = 2;
// A record must fit an empty log with room for the wrap mark after it.
inline constexpr std::uint32_t kMaxOverhead = kHeaderSize + kWrapMarkSize;
// At most so many characters of the user name are written.
inline constexpr std::size_t kMaxUserName = 255;

// One log class: its configuration keys and defaults.
struct LogClass {
  int number;
  const char* file_key;
  const char* size_key;
  const char* default_file;
  int default_max;
};

// The class of the number as the trimming knows it (2 is "manlogfile"), or
// null for 4 and numbers outside 1 to 8.
const LogClass* FindLogClass(int number);

// The configuration as one event sees it: looked at once (a stat) when made,
// its keys read with VLIBFileGetKeyValue. What it said is remembered for the
// next events while the file keeps its identity (device, inode, size,
// modification and change times) and those times are at least two seconds
// old, so that a change within the times' granularity is never missed.
class LogConf {
 public:
  LogConf();

  // False when the configuration does not exist.
  bool exists() const { return exists_; }

  // The class's file: the value of its file key when the key has a value of
  // at most 31 bytes (an empty one included), else the default.
  std::string File(const LogClass& log_class) const;

  // The class's maximum: nothing when the size key is absent, has nothing
  // after its '=' or is longer than 10 characters (the default applies);
  // else the value as a decimal number, 0 when it is empty or no number.
  std::optional<int> Max(const LogClass& log_class) const;

 private:
  bool exists_ = false;
};

// Forgets what the configuration said (for tests).
void ForgetLogConf();

// The process's current maximum, which the writer's wrap decision reads:
// 65536 until VALTLogSet1 sets it before each write.
int CurrentMax();
void SetCurrentMax(int max);

// The name written as the acting user: USERNAME when set, else the effective
// uid's name through the user look-up, "" when that fails; at most 255
// characters, "root" written as "admin".
std::string LogGetUserName();

// The record of the texts (written as given) with this program's short name,
// the acting user and the time of the call; nothing when it would be longer
// than 65535 bytes.
std::optional<std::string> LogBuildRecord(std::uint16_t level, std::uint32_t code,
                                          const std::array<std::string_view, 4>& texts);

// The record with the given program and user names and time; nothing when it
// would be longer than 65535 bytes.
std::optional<std::string> EncodeRecord(std::uint16_t level, std::uint32_t code, std::uint32_t time,
                                        std::string_view program, std::string_view user,
                                        const std::array<std::string_view, 4>& texts);

// Appends the record of the texts to the log at path under the process's
// current maximum (the writer), after trimming the file to trim_to bytes when
// asked (as VALTLogChangeSize does; its result is not looked at). 0, or -1.
int LogWriteRecord(const char* path, std::uint16_t level, std::uint32_t code,
                   const std::array<std::string_view, 4>& texts,
                   std::optional<int> trim_to = std::nullopt);

// Appends an encoded record: what LogWriteRecord does once it has built it.
int LogWriteEncoded(const char* path, std::string_view record,
                    std::optional<int> trim_to = std::nullopt);

// The start and end words of a header; -1 for one that cannot be read.
struct HeaderWords {
  std::int64_t start = -1;
  std::int64_t end = -1;
};

// Gives the open log a fresh header (start and end 16) when its first 4
// bytes are not "VALT", and hands out the header's words when asked. 0, or
// -1 when a header write failed.
int LogCheckHeader(int fd, HeaderWords* words = nullptr);

// A header word: the u32 at its offset, or -1 when 4 bytes cannot be read.
std::int64_t LogGetStartOffset(int fd);
std::int64_t LogGetEndOffset(int fd);

// Writes a header word, the start synced after it, the end after a sync.
// true, or false (logged).
bool LogSetStartOffset(int fd, std::uint32_t start);
bool LogSetEndOffset(int fd, std::uint32_t end);

// VALTLogChangeSize on the log at path: a missing file is logged, a file of
// at most max_size bytes left alone, a larger one trimmed (LogCopyNewest).
// 0, or -1 when trimming failed.
int TrimLog(const char* path, int max_size);

// Trims the log at path to at most max_size bytes (the trimming): the newest
// records that fit are copied into a fresh linear log that replaces it. 0
// when the file is small enough or was trimmed, -1 when it could not be.
int LogCopyNewest(std::int64_t max_size, const char* path);

// Reads exactly count bytes at offset; false when fewer arrive.
bool LogReadExact(int fd, off_t offset, void* buffer, std::size_t count);

// The open file's size (a seek to its end), or -1.
std::int64_t LogGetFileSize(int fd);

// Logs that the file to trim does not exist.
void LogNotExisted(const char* path);

// Logs a failed write of log bytes as the device's log readers know it.
void LogWriteError(int count);

}  // namespace valt::log

#endif  // VALT_SDK_LOG_LOG_INTERNAL_H_
