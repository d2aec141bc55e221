#include "devsim/run/supervisor.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "devsim/flash/flash.h"
#include "devsim/journal.h"

namespace devsim {
namespace {

constexpr uint32_t kFlashTypeCall = 0x900191;
constexpr uint32_t kMtdBufferCall = 0x900195;

sock_filter Statement(uint16_t code, uint32_t k) { return {code, 0, 0, k}; }
sock_filter Jump(uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) { return {code, jt, jf, k}; }

// The filter: the device calls, sysinfo when asked for, and ioctl with one
// of the M-Systems requests go to the supervisor; everything else runs.
std::vector<sock_filter> DeviceFilter(bool trap_sysinfo) {
  const uint32_t kNotify = SECCOMP_RET_USER_NOTIF;
  const uint32_t kAllow = SECCOMP_RET_ALLOW;
  std::vector<sock_filter> f;
  f.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  f.push_back(Statement(BPF_RET | BPF_K, kAllow));
  f.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kFlashTypeCall, 0, 1));
  f.push_back(Statement(BPF_RET | BPF_K, kNotify));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kMtdBufferCall, 0, 1));
  f.push_back(Statement(BPF_RET | BPF_K, kNotify));
  if (trap_sysinfo) {
    f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_sysinfo, 0, 1));
    f.push_back(Statement(BPF_RET | BPF_K, kNotify));
  }
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioctl, 1, 0));
  f.push_back(Statement(BPF_RET | BPF_K, kAllow));
  // The request number is an unsigned int: only the low half of the argument counts.
  f.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(kMsysFormatRequest), 3, 0));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(kMsysSetTableRequest), 2, 0));
  f.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(kMsysGetTableRequest), 1, 0));
  f.push_back(Statement(BPF_RET | BPF_K, kAllow));
  f.push_back(Statement(BPF_RET | BPF_K, kNotify));
  return f;
}

// One byte that carries one descriptor (SCM_RIGHTS). The message points into
// the object itself, so it is neither copied nor moved.
struct FdMessage {
  FdMessage() {
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  FdMessage(const FdMessage&) = delete;
  FdMessage& operator=(const FdMessage&) = delete;

  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
};

bool SendFd(int channel, int fd) {
  FdMessage out;
  cmsghdr* header = CMSG_FIRSTHDR(&out.message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  return sendmsg(channel, &out.message, MSG_NOSIGNAL) == 1;
}

valt::UniqueFd ReceiveFd(int channel) {
  FdMessage in;
  if (recvmsg(channel, &in.message, MSG_CMSG_CLOEXEC) != 1) return valt::UniqueFd();
  const cmsghdr* header = CMSG_FIRSTHDR(&in.message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return valt::UniqueFd();
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  return valt::UniqueFd(fd);
}

// The caller's memory: 0 or -errno.
int WriteTo(pid_t pid, uint64_t address, const void* data, size_t size) {
  iovec local{const_cast<void*>(data), size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size) ? 0
                                                                                        : -EFAULT;
}
int ReadFrom(pid_t pid, uint64_t address, void* data, size_t size) {
  iovec local{data, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size) ? 0
                                                                                       : -EFAULT;
}

std::string HexName(uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", number);
  return text;
}

}  // namespace

bool InstallDeviceFilter(bool trap_sysinfo, int channel) {
  std::vector<sock_filter> filter = DeviceFilter(trap_sysinfo);
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  const long listener =
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) return false;
  const bool sent = SendFd(channel, static_cast<int>(listener));
  close(static_cast<int>(listener));
  return sent;
}

std::unique_ptr<Supervisor> Supervisor::Start(const SupervisorConfig& config,
                                              valt::UniqueFd channel, std::string* error) {
  std::unique_ptr<Supervisor> supervisor(new Supervisor(config));
  supervisor->channel_ = std::move(channel);
  if (!supervisor->loop_.Start([s = supervisor.get()] { s->Loop(); })) {
    *error = std::string("eventfd: ") + std::strerror(errno);
    return nullptr;
  }
  return supervisor;
}

Supervisor::~Supervisor() { Stop(); }

void Supervisor::Stop() { loop_.Stop(); }

void Supervisor::Loop() {
  valt::UniqueFd listener;
  for (;;) {
    pollfd fds[2] = {{loop_.stop_fd(), POLLIN, 0},
                     {listener ? listener.get() : channel_.get(), POLLIN, 0}};
    if (valt::RetryOnEintr([&] { return poll(fds, 2, -1); }) < 0) return;
    if (fds[0].revents != 0) return;
    if (!listener) {
      if (fds[1].revents == 0) continue;
      listener = ReceiveFd(channel_.get());
      if (!listener) return;  // the program never started
      continue;
    }
    if (fds[1].revents & POLLIN) Answer(listener.get());
    // Every process with the filter is gone.
    if ((fds[1].revents & POLLHUP) != 0 && (fds[1].revents & POLLIN) == 0) return;
  }
}

void Supervisor::Answer(int listener) {
  seccomp_notif call{};
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) return;  // the caller died meanwhile
  seccomp_notif_resp response{};
  response.id = call.id;
  const pid_t pid = static_cast<pid_t>(call.pid);
  const __u64* args = call.data.args;
  int result = 0;  // 0 or -errno
  bool pass_on = false;
  // The caller still waits for this answer: its PID, descriptors and memory
  // are still its own, not those of a process that took the PID meanwhile.
  const auto caller_waits = [&] {
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &call.id) == 0;
  };
  const auto write_back = [&](uint64_t address, const void* data, size_t size) {
    return caller_waits() ? WriteTo(pid, address, data, size) : -ESRCH;
  };

  // One of the device's own calls: absent, failing, or answered by fill.
  const auto device_call = [&](const SyscallAnswer& answer, uint64_t offset, auto&& fill) {
    result = answer.mode == SyscallAnswer::Mode::kPresent ? fill() : -answer.error;
    if (config_.journal != nullptr) {
      config_.journal->Record(HexName(static_cast<uint32_t>(call.data.nr)), "-", offset, 0, result);
    }
  };
  const uint32_t nr = static_cast<uint32_t>(call.data.nr);
  if (nr == kFlashTypeCall) {
    device_call(config_.flash_type, 0, [&] {
      const int type = config_.msys ? 1 : 0;
      return write_back(args[0], &type, sizeof type);
    });
  } else if (nr == kMtdBufferCall) {
    device_call(config_.mtd_buffer, args[0], [&] { return args[0] <= 1 ? 0 : -EINVAL; });
  } else if (call.data.nr == SYS_sysinfo) {
    struct sysinfo info {};
    sysinfo(&info);
    info.uptime = config_.uptime;
    result = write_back(args[0], &info, sizeof info);
  } else {
    // ioctl(fd, request, argument): ours only on a partition of the flash.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%d", pid, static_cast<int>(args[0]));
    char target[4096];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (!caller_waits()) return;
    const std::string_view path(target, n > 0 ? static_cast<size_t>(n) : 0);
    const int partition =
        path.starts_with(config_.mtd_dir) && config_.flash != nullptr
            ? config_.flash->PartitionOfPath(std::string(path.substr(config_.mtd_dir.size())))
            : -1;
    const uint32_t request = static_cast<uint32_t>(args[1]);
    if (partition < 0) {
      pass_on = true;
    } else if (request == static_cast<uint32_t>(kMsysFormatRequest)) {
      result = config_.flash->MsysFormat(static_cast<uint32_t>(args[2]));
    } else if (request == static_cast<uint32_t>(kMsysSetTableRequest)) {
      uint32_t units[kMaxPartitions];
      result = ReadFrom(pid, args[2], units, sizeof units);
      if (result == 0 && !caller_waits()) return;
      if (result == 0) result = config_.flash->MsysSetTable(units);
    } else {
      uint32_t pairs[2 * kMaxPartitions];
      result = config_.flash->MsysGetTable(pairs);
      if (result == 0) result = write_back(args[2], pairs, sizeof pairs);
    }
  }
  if (pass_on) {
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  } else if (result < 0) {
    response.error = result;
  }
  ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);  // fails only when the caller died
}

}  // namespace devsim
