// What the log tests, fuzz target and bench share: log images built byte by
// byte, and a reader of log files written on its own from the file layout
// (not the unit's code), which insists on a sound file.
#ifndef VALT_SDK_LOG_LOG_TEST_UTIL_H_
#define VALT_SDK_LOG_LOG_TEST_UTIL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valt::log::test {

// The device's log configuration, and the logs of the system and connection
// classes it names by default.
inline constexpr char kConf[] = "/etc/valtlog.conf";
inline constexpr char kSysLog[] = "/var/log/valtsys.log";
inline constexpr char kConnLog[] = "/var/log/valtconn.log";

// A configuration changed within the last two seconds is read afresh at
// every event; one left alone this long is settled, and remembered.
inline constexpr std::chrono::milliseconds kConfSettleTime{3100};

inline std::string U16(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

inline std::string U32(std::uint32_t value) { return U16(value & 0xFFFF) + U16(value >> 16); }

inline std::uint32_t ReadU16(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

inline std::uint32_t ReadU32(std::string_view bytes, size_t at) {
  return ReadU16(bytes, at) | (ReadU16(bytes, at + 2) << 16);
}

// A file's bytes, put together piece by piece; gaps read as zeros.
class Image {
 public:
  Image& Put(size_t at, std::string_view bytes) {
    if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size(), '\0');
    bytes_.replace(at, bytes.size(), bytes);
    return *this;
  }
  // "VALT", the reserved word zero, start and end.
  Image& Header(std::uint32_t start, std::uint32_t end) {
    return Put(0, std::string("VALT") + std::string(4, '\0') + U32(start) + U32(end));
  }
  Image& WrapMark(size_t at) { return Put(at, std::string(2, '\0')); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A record of exactly `length` bytes (at least 24): level 1, code 7, time 0,
// no names, text 1 filled with `fill`.
inline std::string FilledRecord(size_t length, char fill) {
  const std::string text(length - 24, fill);
  std::string record = U16(static_cast<std::uint32_t>(length)) + U16(1) + U32(0) + U16(0) + U16(0) +
                       U32(7) + U16(static_cast<std::uint32_t>(text.size())) + U16(0) + U16(0) +
                       U16(0);
  return record + text;
}

// One record as a reader of the log sees it.
struct ParsedRecord {
  std::uint32_t offset;
  std::uint32_t level;
  std::uint32_t time;
  std::uint32_t code;
  std::string program;
  std::string user;
  std::string texts[4];
};

// The records of a sound log, oldest first; nothing (with the reason in
// *why) when the file is not one: a bad header, a record whose lengths do
// not add up, a run that does not end exactly at the wrap mark or the end.
inline std::optional<std::vector<ParsedRecord>> ParseLog(std::string_view file, std::string* why) {
  const auto fail = [&](const std::string& reason) {
    *why = reason;
    return std::nullopt;
  };
  if (file.size() < 16 || file.substr(0, 4) != "VALT") return fail("no header");
  const std::uint32_t start = ReadU32(file, 8);
  const std::uint32_t end = ReadU32(file, 12);
  if (start < 16 || end < 16 || start > file.size() || end > file.size()) {
    return fail("offsets outside the file");
  }
  std::vector<ParsedRecord> records;
  // Reads the records from `from`; stops at `until` exactly, or (until 0)
  // at a wrap mark.
  const auto run = [&](std::uint32_t from, std::uint32_t until) -> bool {
    std::uint32_t at = from;
    for (;;) {
      if (until != 0 && at == until) return true;
      if (at + 2 > file.size()) return false;
      const std::uint32_t length = ReadU16(file, at);
      if (until == 0 && length == 0) return true;
      if (length < 24 || at + length > file.size() || (until != 0 && at + length > until)) {
        return false;
      }
      std::string_view record = file.substr(at, length);
      std::uint32_t lengths[6] = {ReadU16(record, 8),  ReadU16(record, 10), ReadU16(record, 16),
                                  ReadU16(record, 18), ReadU16(record, 20), ReadU16(record, 22)};
      std::uint32_t sum = 24;
      for (std::uint32_t n : lengths) sum += n;
      if (sum != length) return false;
      ParsedRecord parsed{at, ReadU16(record, 2), ReadU32(record, 4), ReadU32(record, 12), {}, {},
                          {}};
      size_t pos = 24;
      parsed.program = record.substr(pos, lengths[0]);
      parsed.user = record.substr(pos += lengths[0], lengths[1]);
      pos += lengths[1];
      for (int i = 0; i < 4; ++i) {
        parsed.texts[i] = record.substr(pos, lengths[2 + i]);
        pos += lengths[2 + i];
      }
      records.push_back(parsed);
      at += length;
    }
  };
  if (start <= end) {
    if (!run(start, end)) return fail("the linear run does not end at the end offset");
  } else {
    if (!run(start, 0)) return fail("the old run does not end at a wrap mark");
    if (!run(16, end)) return fail("the new run does not end at the end offset");
  }
  return records;
}

}  // namespace valt::log::test

#endif  // VALT_SDK_LOG_LOG_TEST_UTIL_H_
