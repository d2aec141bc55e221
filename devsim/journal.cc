/*
 * Formats and appends the journal's lines. Record and RecordCut build a line through Line or
 * CutLine, which both end in Fields, then hand it to Append, which writes it under the mutex to a
 * descriptor opened for appending. Line and CutLine are static, so a test can build the exact text
 * without a Journal.
 */
#include "devsim/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/io.h"

namespace devsim {
namespace {

std::string Result(int64_t result) {
  if (result >= 0) return std::to_string(result);
  // A negative result is -errno: -5 becomes errno 5, named EIO, giving "-EIO".
  const char* name = strerrorname_np(static_cast<int>(-result));
  // strerrorname_np gives nullptr for a number it has no name for, so -1000 becomes "-E1000".
  return name != nullptr ? std::string("-") + name : "-E" + std::to_string(-result);
}

std::string Hex(uint64_t value) {
  char buffer[24];
  // 24 bytes fit "0x", the 16 hex digits of any 64-bit value and the terminating zero.
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string Fields(std::string_view request, std::string_view target, uint64_t offset,
                   uint64_t length, std::string_view result) {
  std::string line(request);
  line += ' ';
  line += target.empty() ? std::string_view("-") : target;
  line += ' ' + Hex(offset) + ' ' + Hex(length) + ' ';
  line += result;
  line += '\n';
  return line;
}

}  // namespace

std::unique_ptr<Journal> Journal::Open(const std::string& path, std::string* error) {
  // With O_APPEND every write lands at the file's current end, so reopening a journal keeps its
  // earlier lines ahead of the new ones.
  valt::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) {
    *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<Journal>(new Journal(std::move(fd)));
}

std::string Journal::Line(std::string_view request, std::string_view target, uint64_t offset,
                          uint64_t length, int64_t result) {
  return Fields(request, target, offset, length, Result(result));
}

std::string Journal::CutLine(std::string_view request, std::string_view target, uint64_t offset,
                             uint64_t length) {
  return Fields(request, target, offset, length, "CUT");
}

void Journal::Record(std::string_view request, std::string_view target, uint64_t offset,
                     uint64_t length, int64_t result) {
  Append(Line(request, target, offset, length, result));
}

void Journal::RecordCut(std::string_view request, std::string_view target, uint64_t offset,
                        uint64_t length) {
  Append(CutLine(request, target, offset, length));
}

void Journal::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  // A journal that cannot be written must not change what the device answers.
  (void)valt::WriteAll(fd_.get(), line);
}

}  // namespace devsim
