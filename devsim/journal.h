// The journal of a simulated device: one line per flash request or device
// system call, in the order they were answered, so that tests can assert on
// what a program asked of the device and what it got.
//
// Line format: five fields separated by one blank, ended by "\n":
//   REQUEST TARGET OFFSET LENGTH RESULT
// REQUEST  flash requests: "read", "write", "MEMGETINFO", "MEMERASE", "MEMLOCK",
//          "MEMUNLOCK", and the device kernel's own requests by number:
//          "0x40084D16" (move/resize), "0x401C4D17" (FIS entry),
//          "0x40044D18" (format), "0x40044D19" (set table), "0x80044D1A" (get
//          table); system calls as their recorder names them (no blanks).
// TARGET   the partition ("mtd3"), or "-" when the request has none.
// OFFSET   "0x" and lower-case hex: for read and write the offset inside the
//          partition; for MEMERASE, MEMLOCK and MEMUNLOCK the start of the
//          range; for 0x40084D16 and 0x401C4D17 the flash address; for
//          0x40044D18 the unit count; otherwise 0x0.
// LENGTH   "0x" and lower-case hex: the byte count asked for (read, write,
//          ranges) or the size (0x40084D16, 0x401C4D17); otherwise 0x0.
// RESULT   a decimal count (bytes read or written) or 0 on success; "-" and
//          the errno name on failure ("-EIO", "-ENOSPC"); "CUT" for the
//          request that a simulated power cut replaced.
// Example: "write mtd3 0x4000 0x4000 16384".
#ifndef VALT_DEVSIM_JOURNAL_H_
#define VALT_DEVSIM_JOURNAL_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/fd.h"

namespace devsim {

class Journal {
 public:
  // Opens (creating or appending to) the journal file; nullptr with *error set.
  static std::unique_ptr<Journal> Open(const std::string& path, std::string* error);

  // Appends one line; result >= 0 is a count, < 0 is -errno. Thread-safe; each
  // line reaches the file in one write.
  void Record(std::string_view request, std::string_view target, uint64_t offset, uint64_t length,
              int64_t result);
  // Appends the line of the request that a power cut replaced (RESULT "CUT").
  void RecordCut(std::string_view request, std::string_view target, uint64_t offset,
                 uint64_t length);

  // The line Record writes, without recording it (for tests).
  static std::string Line(std::string_view request, std::string_view target, uint64_t offset,
                          uint64_t length, int64_t result);
  static std::string CutLine(std::string_view request, std::string_view target, uint64_t offset,
                             uint64_t length);

 private:
  explicit Journal(valt::UniqueFd fd) : fd_(std::move(fd)) {}
  void Append(const std::string& line);

  std::mutex mutex_;
  valt::UniqueFd fd_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_JOURNAL_H_
