// Opening and walking a damaged log file: the writer places one record in
// it and the trimming copies its newest records, whatever the header and the
// record lengths say. Input: the u16 maximum, a u16 whose top bit makes the
// writer trim first and whose rest gives the length of the record to write,
// the u16 size to trim to, then the file. The writer either fails or
// leaves its record just before the end offset; the trimming either fails,
// leaving the file as it was, or makes a linear log whose records chain
// exactly to its end; no temporary file stays behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/work_file.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"

namespace {

using valt::log::test::FilledRecord;
using valt::log::test::ReadU16;
using valt::log::test::ReadU32;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() < 6) return 0;
  const std::uint32_t max = ReadU16(input, 0);
  const bool trim_first = (ReadU16(input, 2) & 0x8000) != 0;
  const std::uint32_t length = 24 + ReadU16(input, 2) % 512;
  const std::uint32_t trim_to = ReadU16(input, 4);
  input.remove_prefix(6);
  static const valt::fuzz::WorkFile file("logwalk", "valt.log");
  const std::string& path = file.path();

  file.Write(input);
  valt::log::SetCurrentMax(static_cast<int>(max));
  const std::string record = FilledRecord(length, 'r');
  const std::optional<int> writer_trim =
      trim_first ? std::optional<int>(static_cast<int>(trim_to)) : std::nullopt;
  if (valt::log::LogWriteEncoded(path.c_str(), record, writer_trim) == 0) {
    const std::string written = file.Read();
    Check(written.size() >= 16 && written.compare(0, 4, "VALT") == 0);
    const std::uint32_t end = ReadU32(written, 12);
    Check(end >= 16 + length && end <= written.size());
    Check(written.compare(end - length, length, record) == 0);
  }
  Check(file.Alone());

  const std::string before = file.Read();
  if (valt::log::LogCopyNewest(trim_to, path.c_str()) == 0) {
    const std::string after = file.Read();
    if (after != before) {
      Check(after.size() >= 16 && after.size() <= std::max<size_t>(trim_to, 16) &&
            after.compare(0, 4, "VALT") == 0);
      Check(ReadU32(after, 8) == 16 && ReadU32(after, 12) == after.size());
      size_t at = 16;
      while (at < after.size()) {
        Check(at + 2 <= after.size());
        const std::uint32_t record_length = ReadU16(after, at);
        Check(record_length >= 24);
        at += record_length;
      }
      Check(at == after.size());
    }
  } else {
    Check(file.Read() == before);
  }
  Check(file.Alone());
  return 0;
}
