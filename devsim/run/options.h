// The options of "devsim run": which device the program runs in.
#ifndef VALT_DEVSIM_RUN_OPTIONS_H_
#define VALT_DEVSIM_RUN_OPTIONS_H_

#include <string>
#include <vector>

#include "devsim/flash/flash.h"

namespace devsim {

// How the device answers one of its own system calls.
struct SyscallAnswer {
  enum class Mode { kPresent, kAbsent, kFailing } mode = Mode::kPresent;
  int error = 0;  // the errno a failing call returns
};

struct RunOptions {
  std::string dir;  // the device directory; empty: a fresh one in devsim's staging tmpfs
  std::string board = "full";
  FlashConfig::Kind kind = FlashConfig::Kind::kFis;
  std::string layout;  // for a new device directory only; empty: the board's
  int speed = 1000;    // eth0's link speed in Mb/s
  int duplex = 1;      // 0 half, 1 full
  int mtu = 1500;
  SyscallAnswer flash_type;  // 0x900191
  SyscallAnswer mtd_buffer;  // 0x900195
  long uptime = -1;          // seconds sysinfo reports; -1: the host's
  std::vector<FlashFault> faults;
  std::vector<FlashWriteHook> write_hooks;
  long power_cut_at = -1;
  std::vector<char*> command;  // PROGRAM ARGS... (pointers into argv)
  bool help = false;           // --help or -h before "--": show the usage, run nothing
};

// Parses the arguments after "run" (argv[argc] is null). False with *error
// naming the option at fault and, for a bad value, what the option takes.
bool ParseRunOptions(int argc, char** argv, RunOptions* options, std::string* error);

// The usage text of "devsim run".
extern const char kRunUsage[];

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_OPTIONS_H_
