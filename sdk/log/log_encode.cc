// A record's bytes: its header words, the program and user names and the
// texts.
#include <errno.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/log_file.h"
#include "log/log_internal.h"

namespace valt::log {

// Builds the bytes of one log record. EncodeRecord adds the fixed header size to the lengths of
// the program name, the user name and the four texts, and returns nothing when the total is above
// kMaxRecordSize. Otherwise it stores the header words little-endian through StoreU16 and
// StoreU32, then copies the six pieces after the header in order. LogBuildRecord supplies the
// current time, the short program name and LogGetUserName() for the caller.
char* StoreU16(char* at, std::uint32_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>((value >> 8) & 0xFF);
  return at + 2;
}

char* StoreU32(char* at, std::uint32_t value) {
  // Stores the low half first, then the high half, so 0x61626364 is stored as the bytes 64 63 62
  // 61.
  return StoreU16(StoreU16(at, value & 0xFFFF), value >> 16);
}

std::optional<std::string> EncodeRecord(std::uint16_t level, std::uint32_t code, std::uint32_t time,
                                        std::string_view program, std::string_view user,
                                        const std::array<std::string_view, 4>& texts) {
  // The sum is kept in 64 bits so that it is checked against the maximum before it is narrowed
  // into the 16-bit length word.
  std::uint64_t total = kRecordHeaderSize + program.size() + user.size();
  for (std::string_view text : texts) total += text.size();
  if (total > kMaxRecordSize) return std::nullopt;
  std::string record(total, '\0');
  char* at = record.data();
  // The header holds, in this order, the total length, level, time, program length, user length,
  // code and four text lengths: 24 bytes in all.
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

}  // namespace valt::log
