#include "devsim/run/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fd.h"
#include "devsim/flash/flash.h"
#include "devsim/journal.h"
#include "devsim/run/capture.h"
#include "devsim/run/device_dir.h"
#include "devsim/run/device_root.h"
#include "devsim/run/network.h"
#include "devsim/run/options.h"
#include "devsim/run/supervisor.h"

namespace devsim {
namespace {

// Signals that end a run early; devsim takes them (and SIGCHLD) synchronously.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// devsim's request to the run's init at a power cut: kill every other process
// of the run, then write one byte to the cut report.
constexpr int kCutSignal = SIGUSR1;

// The run's init: the write end of the cut report.
int g_cut_report = -1;

void KillTheRun(int, siginfo_t* info, void*) {
  // Only devsim asks: a sender outside the run's PID namespace shows as PID 0.
  if (info->si_pid != 0) return;
  const int saved_errno = errno;
  kill(-1, SIGKILL);  // from a PID namespace's init: all of its processes but init, at once
  const char done = 1;
  (void)!write(g_cut_report, &done, 1);
  errno = saved_errno;
}

int Failed(const std::string& message) {
  std::fprintf(stderr, "devsim: %s\n", message.c_str());
  return kRunFailed;
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// The descriptors devsim was started with (beyond 0, 1 and 2): the program
// inherits them; every descriptor devsim opened itself is closed before exec.
std::vector<int> InheritedDescriptors() {
  std::vector<int> fds;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir("/proc/self/fd"), closedir);
  if (!d) return fds;
  const int own = dirfd(d.get());
  while (const dirent* entry = readdir(d.get())) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != own) fds.push_back(fd);
  }
  std::sort(fds.begin(), fds.end());
  return fds;
}

// Closes every descriptor above 2 except the inherited ones (after fork:
// system calls only).
void CloseOwnDescriptors(const std::vector<int>& inherited) {
  unsigned first = 3;
  for (int fd : inherited) {
    if (static_cast<unsigned>(fd) > first) close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  close_range(first, ~0U, 0);
}

// Kills every process of the run and returns once none of them can run again,
// so that the request that called for it is never answered to a live process.
// That process waits for the answer, and the init's exit waits for it in turn:
// so devsim does not wait for the processes to be gone, but has the init kill
// all the others at once and then kills the init. An init that is already
// ending (the program ended) kills them itself as it goes.
void EndRun(int init_pidfd, int cut_report) {
  constexpr int kLongestWaitMs = 10000;
  if (init_pidfd < 0) return;
  if (syscall(SYS_pidfd_send_signal, init_pidfd, kCutSignal, nullptr, 0) == 0) {
    pollfd reported{cut_report, POLLIN, 0};  // the byte, or the end of an ending init
    (void)valt::RetryOnEintr([&] { return poll(&reported, 1, kLongestWaitMs); });
  }
  syscall(SYS_pidfd_send_signal, init_pidfd, SIGKILL, nullptr, 0);
}

// Detaches the flash's FUSE mount before the flash stops serving: the FUSE
// library looks at its mount point while it unmounts, which would wait for
// the server it has just stopped.
class FlashMountDetacher {
 public:
  explicit FlashMountDetacher(std::string mount_point) : mount_point_(std::move(mount_point)) {}
  ~FlashMountDetacher() { Detach(); }
  FlashMountDetacher(const FlashMountDetacher&) = delete;
  FlashMountDetacher& operator=(const FlashMountDetacher&) = delete;
  void Detach() {
    if (!mount_point_.empty()) umount2(mount_point_.c_str(), MNT_DETACH);
    mount_point_.clear();
  }

 private:
  std::string mount_point_;
};

int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return kRunFailed;
}

[[noreturn]] void ChildFailed(const std::string& message) {
  std::fprintf(stderr, "devsim: %s\n", message.c_str());
  _exit(kRunFailed);
}

// The program under test, in its device: signals as a freshly started
// program has them, devsim's own descriptors closed.
[[noreturn]] void ExecProgram(const RunOptions& options, const std::vector<int>& inherited,
                              const sigset_t& original_mask, int supervisor_channel) {
  if (!InstallDeviceFilter(options.uptime >= 0, supervisor_channel)) {
    ChildFailed(Errno("system-call filter"));
  }
  for (int sig : kStopSignals) signal(sig, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  sigprocmask(SIG_SETMASK, &original_mask, nullptr);
  CloseOwnDescriptors(inherited);
  execvp(options.command[0], options.command.data());
  const int error = errno;
  std::fprintf(stderr, "devsim: %s: %s\n", options.command[0], std::strerror(error));
  _exit(error == ENOENT ? 127 : 126);
}

// The run's first process (PID 1 of its namespace): builds the device root,
// starts the program and reaps every orphan until the program ends. When it
// exits, the kernel ends every other process of the run.
[[noreturn]] void RunInit(const RunOptions& options, const std::string& device_dir,
                          const std::string& cwd, int parent_alive, int cut_report,
                          const std::vector<int>& inherited, const sigset_t& original_mask,
                          int supervisor_channel) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  g_cut_report = cut_report;
  struct sigaction cut {};
  cut.sa_sigaction = KillTheRun;
  cut.sa_flags = SA_SIGINFO;
  sigaction(kCutSignal, &cut, nullptr);
  // devsim sends one byte once it can end the run; when it died before the
  // line above took effect, the read sees the pipe's end instead.
  char go;
  if (valt::RetryOnEintr([&] { return read(parent_alive, &go, 1); }) != 1) _exit(kRunFailed);
  if (unshare(CLONE_NEWNS) != 0) ChildFailed(Errno("mount namespace"));
  std::string error;
  if (!EnterDeviceRoot(device_dir, cwd, &error)) ChildFailed(error);

  const pid_t program = fork();
  if (program < 0) ChildFailed(Errno("fork"));
  if (program == 0) ExecProgram(options, inherited, original_mask, supervisor_channel);
  for (;;) {
    int status = 0;
    const pid_t pid = valt::RetryOnEintr([&] { return waitpid(-1, &status, 0); });
    if (pid < 0) _exit(kRunFailed);
    if (pid == program) _exit(StatusOf(status));
  }
}

}  // namespace

int RunCommand(int argc, char** argv) {
  RunOptions options;
  std::string error;
  if (!ParseRunOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "devsim: %s\nusage: devsim %s\n", error.c_str(), kRunUsage);
    return kRunFailed;
  }
  if (options.help) {
    std::printf("usage: devsim %s\n", kRunUsage);
    return 0;
  }
  const std::vector<int> inherited = InheritedDescriptors();
  std::unique_ptr<char, valt::FreeDeleter> cwd_text(get_current_dir_name());
  const std::string cwd = cwd_text ? cwd_text.get() : "/";

  // Every mount devsim makes lives in its own namespace and goes with it, and
  // so does every System V IPC object of the run (a database server killed
  // with its device leaves no shared memory on the host); this comes before
  // any thread, which would stay in the host's namespaces.
  if (unshare(CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC) != 0) return Failed(Errno("namespaces"));
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Failed(Errno("private mounts"));
  }
  sigset_t taken;
  sigset_t original_mask;
  sigemptyset(&taken);
  for (int sig : kStopSignals) sigaddset(&taken, sig);
  sigaddset(&taken, SIGCHLD);
  sigprocmask(SIG_BLOCK, &taken, &original_mask);

  if (!MountStaging(&error)) return Failed(error);
  const std::string dir = PrepareDeviceDir(options, &error);
  if (dir.empty()) return Failed(error);
  std::unique_ptr<Journal> journal = Journal::Open(dir + "/journal.log", &error);
  if (!journal) return Failed(error);
  FlashConfig flash_config;
  flash_config.state_dir = dir + "/flash";
  flash_config.kind = options.kind;
  flash_config.faults = options.faults;
  flash_config.write_hooks = options.write_hooks;
  flash_config.power_cut_at = options.power_cut_at;
  flash_config.journal = journal.get();
  // The run's init, set before the program can make any flash request.
  std::atomic<int> init_pidfd{-1};
  int cut_report[2];
  if (pipe2(cut_report, O_CLOEXEC) != 0) return Failed(Errno("pipe"));
  valt::UniqueFd cut_report_read(cut_report[0]);
  valt::UniqueFd cut_report_write(cut_report[1]);
  flash_config.on_power_cut = [&init_pidfd, fd = cut_report_read.get()] {
    EndRun(init_pidfd.load(), fd);
  };
  std::unique_ptr<Flash> flash = Flash::Open(flash_config, &error);
  if (!flash) return Failed(error);

  valt::UniqueFd tap;
  if (!MakeNetwork({options.speed, options.duplex, options.mtu}, &tap, &error))
    return Failed(error);
  if (!MakeStagingDev(flash->PartitionCount(), &error)) return Failed(error);
  const std::string dev = kStagingDev;

  int channel[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
    return Failed(Errno("socketpair"));
  }
  valt::UniqueFd supervisor_channel(channel[0]);
  valt::UniqueFd program_channel(channel[1]);
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) return Failed(Errno("pipe"));
  valt::UniqueFd alive_read(alive[0]);
  valt::UniqueFd alive_write(alive[1]);
  // The run's init is forked before devsim starts any thread (the console
  // capture, the flash's server, the supervisor): a child forked beside
  // running threads may find a lock (the allocator's, under a sanitizer)
  // held by a thread it does not have, and wait on it for ever. It waits for
  // devsim's go before it looks at the staging folder, whose mounts (made
  // meanwhile in the mount namespace the two still share) it then sees.
  // Only the run's first process goes into the new PID namespace; devsim's
  // later children (a sanitizer's helpers) stay in devsim's own.
  valt::UniqueFd own_pid_namespace(open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC));
  if (!own_pid_namespace) return Failed(Errno("/proc/self/ns/pid"));
  if (unshare(CLONE_NEWPID) != 0) return Failed(Errno("PID namespace"));
  const pid_t init = fork();
  if (init < 0) return Failed(Errno("fork"));
  if (init == 0) {
    alive_write.reset();
    RunInit(options, dir, cwd, alive_read.get(), cut_report_write.get(), inherited, original_mask,
            program_channel.get());
  }
  setns(own_pid_namespace.get(), CLONE_NEWPID);
  alive_read.reset();
  cut_report_write.reset();
  program_channel.reset();
  // A run that cannot start ends its init, which has not started anything.
  const auto abandon = [init](const std::string& why) {
    kill(init, SIGKILL);
    (void)valt::RetryOnEintr([&] { return waitpid(init, nullptr, 0); });
    return Failed(why);
  };
  valt::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, init, 0)));
  if (!pidfd) return abandon(Errno("pidfd_open"));
  init_pidfd = pidfd.get();

  std::unique_ptr<Capture> capture = Capture::Start(
      dev + "/console", dev + "/log", dir + "/console.log", dir + "/syslog.log", &error);
  if (!capture) return abandon(error);
  if (!flash->Serve(dev + "/.mtd", &error)) return abandon(error);
  FlashMountDetacher flash_mount(dev + "/.mtd");

  SupervisorConfig supervisor_config;
  supervisor_config.flash_type = options.flash_type;
  supervisor_config.mtd_buffer = options.mtd_buffer;
  supervisor_config.uptime = options.uptime;
  supervisor_config.msys = options.kind == FlashConfig::Kind::kMsys;
  supervisor_config.flash = flash.get();
  supervisor_config.journal = journal.get();
  supervisor_config.mtd_dir = "/dev/.mtd/";
  std::unique_ptr<Supervisor> supervisor =
      Supervisor::Start(supervisor_config, std::move(supervisor_channel), &error);
  if (!supervisor) return abandon(error);

  const char go = 1;
  if (write(alive_write.get(), &go, 1) != 1) return abandon(Errno("start the run"));

  int status = kRunFailed;
  for (;;) {
    siginfo_t info{};
    if (sigwaitinfo(&taken, &info) < 0) continue;
    if (info.si_signo == SIGCHLD) {
      int wait_status = 0;
      const pid_t pid = waitpid(init, &wait_status, WNOHANG);
      if (pid == init) {
        status = StatusOf(wait_status);
        break;
      }
      continue;
    }
    // Stopped from outside: the run ends with all its processes.
    kill(init, SIGKILL);
    int wait_status = 0;
    (void)valt::RetryOnEintr([&] { return waitpid(init, &wait_status, 0); });
    status = 128 + info.si_signo;
    break;
  }
  supervisor->Stop();
  capture->Stop();
  flash_mount.Detach();
  flash->Stop();
  RemoveHostTreeMountPoints(dir);
  return status;
}

}  // namespace devsim
