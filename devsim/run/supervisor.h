// The device kernel's own system calls, answered for the program under test
// and every process it starts, through seccomp user notification: a filter
// installed in the program before exec passes these calls to devsim, which
// answers them (writing into the caller's memory where the call fills a
// block) and lets every other call through to the host kernel.
//   0x900191 (boot-flash type): fills the int at argument 0; bit 0 set on an
//            M-Systems flash. Result 0.
//   0x900195 (MTD driver buffer): argument 1 allocates, 0 releases; result
//            0 (any other argument: EINVAL).
//   Each may instead be absent (ENOSYS, as a kernel without it) or failing
//   (a chosen errno). Each call is one journal line:
//   "0x900191 - 0x0 0x0 RESULT", "0x900195 - 0xARG 0x0 RESULT".
//   sysinfo (only with a chosen uptime): the host's answer with that uptime.
//   ioctl 0x40044D18, 0x40044D19, 0x80044D1A on a partition: the M-Systems
//            requests, answered by the flash (which journals them); on any
//            other file they go to the host kernel.
#ifndef VALT_DEVSIM_RUN_SUPERVISOR_H_
#define VALT_DEVSIM_RUN_SUPERVISOR_H_

#include <memory>
#include <string>

#include "devsim/run/loop_thread.h"
#include "devsim/run/options.h"
#include "base/fd.h"

namespace devsim {

class Flash;
class Journal;

struct SupervisorConfig {
  SyscallAnswer flash_type;
  SyscallAnswer mtd_buffer;
  long uptime = -1;            // -1: sysinfo is not answered
  bool msys = false;           // the boot flash is an M-Systems flash
  Flash* flash = nullptr;      // not owned
  Journal* journal = nullptr;  // not owned
  std::string mtd_dir;         // where partitions appear in the run: "/dev/.mtd/"
};

// In the program's process, before exec: installs the filter and sends its
// listener over channel (a unix socket). False with errno set.
bool InstallDeviceFilter(bool trap_sysinfo, int channel);

class Supervisor {
 public:
  // Starts the thread that takes the listener from channel and answers.
  static std::unique_ptr<Supervisor> Start(const SupervisorConfig& config, valt::UniqueFd channel,
                                           std::string* error);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;
  void Stop();  // safe to repeat

 private:
  explicit Supervisor(const SupervisorConfig& config) : config_(config) {}
  void Loop();
  void Answer(int listener);

  SupervisorConfig config_;
  valt::UniqueFd channel_;
  LoopThread loop_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_SUPERVISOR_H_
