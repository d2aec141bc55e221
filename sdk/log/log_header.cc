// The log's header (magic, start and end words) and the reads and writes of
// its bytes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/fd.h"
#include "internal/syslog.h"
#include "log/log_file.h"
#include "log/log_internal.h"

namespace valt::log {
namespace {

// The unit path and the source lines that the messages of failed writes
// name, as the device's log readers know them.
constexpr char kUnitPath[] = "sdk/valtlog1";
constexpr int kLineStart = 160;
constexpr int kLineEnd = 138;
constexpr int kLineMagic = 99;
constexpr int kLineNewStart = 104;
constexpr int kLineNewEnd = 110;

constexpr char kMagic[4] = {'V', 'A', 'L', 'T'};
// A header word of all ones counts as unreadable in SoundOffset, as does the -1 that ReadWord
// returns for a short read.
constexpr std::uint32_t kUnreadable = 0xFFFFFFFF;

void LogHeaderLine(int line) { SysLog(LOG_ERR, "%s: line %d", kUnitPath, line); }

// Little-endian. The top byte is widened to 32 bits before its shift of 24, so a byte of 0x80 or
// more cannot shift into the sign bit of an int.
std::uint32_t U32At(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The header word at the offset, or -1.
std::int64_t ReadWord(int fd, off_t offset) {
  unsigned char bytes[4];
  // The result is 64 bits wide so that -1 stays distinct from every u32 value, 0xFFFFFFFF
  // included.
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
    // A return of 0 is the end of the file. Unlike LogReadExact, a short read still hands back
    // what arrived, so LogCheckHeader can look at a file shorter than the header.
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

}  // namespace

void LogLine(int line) { SysLog(LOG_ERR, "%s : line %d", kUnitPath, line); }

bool WriteAt(int fd, std::uint64_t offset, std::string_view bytes) {
  std::string_view left = bytes;
  // pwrite may write fewer bytes than asked, and the loop resumes where it stopped. pwrite also
  // leaves the descriptor's own offset where it was.
  while (!left.empty()) {
    const ssize_t written = RetryOnEintr(
        [&] { return ::pwrite(fd, left.data(), left.size(), static_cast<off_t>(offset)); });
    if (written <= 0) {
      // The count logged is the size of the whole request, not what was left unwritten.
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

bool SoundOffset(std::int64_t offset, std::int64_t size) {
  // For example, a start of 8 (inside the header) fails, and so does an end of 500 in a 56-byte
  // file. The writer then resets both words to 16.
  return offset >= kHeaderSize && offset != kUnreadable && offset <= size;
}

void LogStartResetRefused() {
  LogWriteError(sizeof(std::uint32_t));
  LogHeaderLine(kLineStart);
}

int LogCheckHeader(int fd, HeaderWords* words) {
  unsigned char header[kHeaderSize];
  const std::size_t got = ReadUpTo(fd, 0, header, sizeof header);
  // A file of at least 4 bytes that begins with the magic is kept as it is, and a word the read
  // did not reach comes out as -1. For example, the 12-byte "VALTrsvd1234" gives a start read from
  // bytes 8 to 11 and an end of -1.
  if (got >= sizeof kMagic && std::memcmp(header, kMagic, sizeof kMagic) == 0) {
    if (words != nullptr) {
      words->start = got >= kStartOffset + 4 ? U32At(header + kStartOffset) : -1;
      words->end = got >= kEndOffset + 4 ? U32At(header + kEndOffset) : -1;
    }
    return 0;
  }
  // Only bytes 0 to 3 and the two words are written, so bytes 4 to 7 keep whatever they held.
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
  // The start is written and then synced, so it reaches the disk before any record overwrites the
  // bytes it freed.
  return WriteWord(fd, kStartOffset, start, kLineStart) && Sync(fd);
}

bool LogSetEndOffset(int fd, std::uint32_t end) {
  // The sync comes first, so the record bytes already written reach the disk before the end word
  // points past them.
  return Sync(fd) && WriteWord(fd, kEndOffset, end, kLineEnd);
}

bool LogReadExact(int fd, off_t offset, void* buffer, std::size_t count) {
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    // A return of 0 means the end of the file came first, and it fails the read just as an error
    // does.
    const ssize_t got = RetryOnEintr([&] { return ::pread(fd, out, count, offset); });
    if (got <= 0) return false;
    out += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// The seek moves the descriptor's offset to the end. The reads and writes in this file use pread
// and pwrite, which ignore that offset.
std::int64_t LogGetFileSize(int fd) { return ::lseek(fd, 0, SEEK_END); }

}  // namespace valt::log
