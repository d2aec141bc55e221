/*
 * Turns the arguments after "run" into a RunOptions. ParseRunOptions walks the options up to "--",
 * checks each value with a small parser, stores it, and then keeps the rest as the program's argv.
 * ParseNumber does every numeric check. ParseSyscallAnswer and ParseFaultPlace build on it for the
 * two composite value forms, and kMaxCount caps counts and seconds at what long can hold.
 */
#include "devsim/run/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace devsim {

// RunCommand prints this after "usage: devsim ", both for --help and after a parse error.
const char kRunUsage[] =
    "run [--dir DIR] [--board full|junior] [--flash fis|msys] [--layout full|junior|msys|FILE]\n"
    "           [--speed 10|100|1000|MBPS] [--duplex half|full] [--mtu N]\n"
    "           [--flash-type-call present|absent|ERRNO] [--mtd-buffer-call present|absent|ERRNO]\n"
    "           [--uptime SECONDS]\n"
    "           [--fail-erase [mtdK:]N] [--fail-write [mtdK:]N] [--fail-read [mtdK:]N]\n"
    "           [--flip-read [mtdK:]N] [--power-cut N] [--before-write [mtdK:]N=COMMAND]\n"
    "           -- PROGRAM ARGS...";

namespace {

// The largest count or number of seconds an option takes: 2^40, or less where
// long (the fields' type) is narrower, so that a 32-bit build refuses what it
// cannot hold instead of keeping a wrapped-round value.
constexpr long kMaxCount =
    static_cast<long>(std::min<long long>(1LL << 40, std::numeric_limits<long>::max()));

// A decimal number in [min, max]. Read in 64 bits: up to 18 digits never overflow.
bool ParseNumber(std::string_view text, long min, long max, long* value) {
  // Only plain digits are accepted: there is no sign, so "-1" is refused, while leading zeros pass
  // ("007" gives 7). Eighteen digits stay below 10^18, well inside long long, so the loop below
  // cannot overflow; a longer text is refused even if its value would fit.
  if (text.empty() || text.size() > 18) return false;
  long long result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  // The range check is done in long long before narrowing, so a value above a 32-bit long's
  // maximum is refused, not truncated.
  if (result < min || result > max) return false;
  *value = static_cast<long>(result);
  return true;
}

struct ErrnoName {
  const char* name;
  int value;
};
// Names are matched exactly and case-sensitively; any other errno must be given as a number.
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},       {"ENXIO", ENXIO},
    {"EBADF", EBADF},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EACCES", EACCES},
    {"EFAULT", EFAULT}, {"EBUSY", EBUSY},   {"ENODEV", ENODEV}, {"EINVAL", EINVAL},
    {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"ENOSYS", ENOSYS}, {"ENOTTY", ENOTTY},
};

// "present", "absent" or a failing errno given by name ("EIO") or number.
bool ParseSyscallAnswer(std::string_view text, SyscallAnswer* answer) {
  if (text == "present") {
    *answer = {SyscallAnswer::Mode::kPresent, 0};
    return true;
  }
  if (text == "absent") {
    *answer = {SyscallAnswer::Mode::kAbsent, ENOSYS};
    return true;
  }
  for (const ErrnoName& e : kErrnoNames) {
    if (text == e.name) {
      *answer = {SyscallAnswer::Mode::kFailing, e.value};
      return true;
    }
  }
  long number = 0;
  // Numbers from 1 to 4095 are taken as they stand, with no check that they name a known errno.
  if (!ParseNumber(text, 1, 4095, &number)) return false;
  *answer = {SyscallAnswer::Mode::kFailing, static_cast<int>(number)};
  return true;
}

// "[mtdK:]N": the Nth operation on partition K, or over all partitions.
bool ParseFaultPlace(std::string_view text, int* partition, long* nth) {
  *partition = -1;
  // Only the first colon splits: "mtd1:2:3" leaves "2:3", which ParseNumber refuses.
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = text.substr(0, colon);
    long k = 0;
    // The name must be "mtd" followed by a partition number below kMaxPartitions. "mtd3:5" gives
    // partition 3 and nth 5, "mtd:5" fails on the empty number, and a bare "5" keeps partition -1.
    if (name.substr(0, 3) != "mtd" || !ParseNumber(name.substr(3), 0, kMaxPartitions - 1, &k)) {
      return false;
    }
    *partition = static_cast<int>(k);
    text = text.substr(colon + 1);
  }
  // N counts from 1, so the first operation is 1 and 0 is refused.
  return ParseNumber(text, 1, kMaxCount, nth);
}

}  // namespace

bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error) {
  // i is shared with the copy loop after the options, which picks up where option parsing stopped.
  int i = 0;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    // --help ends parsing at once and succeeds, even with no program; options after it are never
    // looked at.
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    if (arg.substr(0, 2) != "--") {
      *error = "expected \"--\" before the program, not \"" + std::string(arg) + "\"";
      return false;
    }
    // Every other option takes the next argument as its value, verbatim, even if that argument
    // starts with "--".
    if (i + 1 >= argc) {
      *error = "option " + std::string(arg) + " needs a value";
      return false;
    }
    const std::string_view value = argv[++i];
    const auto bad = [&](const char* what) {
      *error = "option " + std::string(arg) + ": \"" + std::string(value) + "\" is not " + what;
      return false;
    };
    long number = 0;
    if (arg == "--dir") {
      if (value.empty()) return bad("a directory");
      options->dir = value;
    } else if (arg == "--board") {
      if (value != "full" && value != "junior") return bad("full or junior");
      options->board = value;
    } else if (arg == "--flash") {
      if (value == "fis") {
        options->kind = FlashConfig::Kind::kFis;
      } else if (value == "msys") {
        options->kind = FlashConfig::Kind::kMsys;
      } else {
        return bad("fis or msys");
      }
    } else if (arg == "--layout") {
      if (value.empty()) return bad("a layout");
      options->layout = value;
    } else if (arg == "--speed") {
      if (!ParseNumber(value, 1, 4000000, &number)) {
        return bad("a speed in Mb/s from 1 to 4000000");
      }
      options->speed = static_cast<int>(number);
    } else if (arg == "--duplex") {
      if (value == "half") {
        options->duplex = 0;
      } else if (value == "full") {
        options->duplex = 1;
      } else {
        return bad("half or full");
      }
    } else if (arg == "--mtu") {
      if (!ParseNumber(value, 68, 65535, &number)) return bad("an MTU from 68 to 65535");
      options->mtu = static_cast<int>(number);
    } else if (arg == "--flash-type-call") {
      if (!ParseSyscallAnswer(value, &options->flash_type))
        return bad("present, absent or an errno");
    } else if (arg == "--mtd-buffer-call") {
      if (!ParseSyscallAnswer(value, &options->mtd_buffer))
        return bad("present, absent or an errno");
    } else if (arg == "--uptime") {
      if (!ParseNumber(value, 0, kMaxCount, &number)) return bad("a number of seconds");
      options->uptime = number;
    } else if (arg == "--fail-erase" || arg == "--fail-write" || arg == "--fail-read" ||
               arg == "--flip-read") {
      FlashFault fault{};
      if (!ParseFaultPlace(value, &fault.partition, &fault.nth)) return bad("[mtdK:]N");
      fault.op = arg == "--fail-erase"   ? FlashFault::Op::kErase
                 : arg == "--fail-write" ? FlashFault::Op::kWrite
                                         : FlashFault::Op::kRead;
      fault.effect = arg == "--flip-read" ? FlashFault::Effect::kBitFlip : FlashFault::Effect::kEio;
      // Faults and hooks accumulate, one per occurrence, while a repeated scalar option keeps its
      // last value.
      options->faults.push_back(fault);
    } else if (arg == "--before-write") {
      // The value is split at the first '=', so the command itself may contain '='.
      const size_t equals = value.find('=');
      FlashWriteHook hook{};
      if (equals == std::string_view::npos ||
          !ParseFaultPlace(value.substr(0, equals), &hook.partition, &hook.nth)) {
        return bad("[mtdK:]N=COMMAND");
      }
      hook.command = value.substr(equals + 1);
      options->write_hooks.push_back(std::move(hook));
    } else if (arg == "--power-cut") {
      if (!ParseNumber(value, 1, kMaxCount, &number)) return bad("a request number from 1");
      options->power_cut_at = number;
    } else {
      *error = "unknown option " + std::string(arg);
      return false;
    }
  }
  // Without "--" the loop ran to argc and nothing is copied, so the check below reports no
  // program.
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  if (options->command.empty()) {
    *error = "no program to run";
    return false;
  }
  // The terminating null lets command.data() serve directly as execvp's argv.
  options->command.push_back(nullptr);
  return true;
}

}  // namespace devsim
