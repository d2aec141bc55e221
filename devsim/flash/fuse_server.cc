#define FUSE_USE_VERSION 35
#include "devsim/flash/fuse_server.h"

#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "devsim/flash/flash_impl.h"

namespace devsim {
namespace {

// Seconds: longer than any run.
constexpr double kNamesStay = 24 * 60 * 60;
// How long the server keeps looking for the next request after an answer.
constexpr std::chrono::microseconds kKeepLooking{200};

Flash::Impl* Model() { return static_cast<Flash::Impl*>(fuse_get_context()->private_data); }

// "/mtd3" -> 3, else -1.
int PartitionOf(const char* path) {
  if (std::strlen(path) != 5 || std::strncmp(path, "/mtd", 4) != 0) return -1;
  const int part = path[4] - '0';
  return part >= 0 && part < Model()->PartitionCount() ? part : -1;
}

void* Init(struct fuse_conn_info*, struct fuse_config* config) {
  // Every read and write reaches the flash, and sizes are asked afresh: a
  // partition's size changes when the device kernel moves it.
  config->direct_io = 1;
  config->kernel_cache = 0;
  config->auto_cache = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  // The names are those of the device nodes, there for the whole run: the
  // kernel may keep them, so that an open is not a lookup as well (programs
  // open a partition for every request they make).
  config->entry_timeout = kNamesStay;
  return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof *st);
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  const int part = PartitionOf(path);
  if (part < 0) return -ENOENT;
  st->st_mode = S_IFREG | 0660;
  st->st_nlink = 1;
  st->st_size = static_cast<off_t>(Model()->PartitionSize(part));
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOTDIR;
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (int i = 0; i < Model()->PartitionCount(); ++i) {
    const std::string name = "mtd" + std::to_string(i);
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  if (PartitionOf(path) < 0) return -ENOENT;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

// As on a device node, truncation (O_TRUNC, ftruncate) changes nothing.
int Truncate(const char* path, off_t, struct fuse_file_info*) {
  return PartitionOf(path) < 0 ? -ENOENT : 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  const int part = PartitionOf(path);
  if (part < 0) return -ENOENT;
  if (offset < 0) return -EINVAL;
  return static_cast<int>(
      Model()->Read(part, static_cast<uint64_t>(offset), size, reinterpret_cast<uint8_t*>(buffer)));
}

int Write(const char* path, const char* data, size_t size, off_t offset, struct fuse_file_info*) {
  const int part = PartitionOf(path);
  if (part < 0) return -ENOENT;
  if (offset < 0) return -EINVAL;
  return static_cast<int>(Model()->Write(part, static_cast<uint64_t>(offset),
                                         reinterpret_cast<const uint8_t*>(data), size));
}

int Ioctl(const char* path, unsigned int cmd, void*, struct fuse_file_info*, unsigned int flags,
          void* data) {
  const int part = PartitionOf(path);
  if (part < 0 || (flags & FUSE_IOCTL_DIR) != 0) return -ENOTTY;
  Flash::Impl* flash = Model();
  // FUSE has copied the argument in (and copies it out) by the size that the
  // request number encodes.
  switch (cmd) {
    case MEMGETINFO:
      return flash->GetInfo(part, static_cast<mtd_info_user*>(data));
    case MEMERASE:
      return flash->Erase(part, *static_cast<const erase_info_user*>(data));
    case MEMLOCK:
      return flash->Lock(part, *static_cast<const erase_info_user*>(data), true);
    case MEMUNLOCK:
      return flash->Lock(part, *static_cast<const erase_info_user*>(data), false);
    case 0x40084D16: {
      uint32_t placement[2];
      std::memcpy(placement, data, sizeof placement);
      return flash->Move(part, placement[0], placement[1]);
    }
    case 0x401C4D17: {
      MtdFisInfo info;
      std::memcpy(&info, data, sizeof info);
      return flash->ReplaceFisEntry(part, info);
    }
    default:
      return -ENOTTY;
  }
}

int Release(const char*, struct fuse_file_info*) { return 0; }
int Fsync(const char*, int, struct fuse_file_info*) { return 0; }
int Utimens(const char*, const struct timespec[2], struct fuse_file_info*) { return 0; }

struct fuse_operations MakeOperations() {
  struct fuse_operations ops;
  std::memset(&ops, 0, sizeof ops);
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.truncate = Truncate;
  ops.read = Read;
  ops.write = Write;
  ops.ioctl = Ioctl;
  // No flush: a close has nothing to write back, and the first one's ENOSYS
  // tells the kernel to send no more, which saves every close a round trip.
  ops.release = Release;
  ops.fsync = Fsync;
  ops.utimens = Utimens;
  return ops;
}

}  // namespace

bool FuseServer::Start(Flash::Impl* flash, const std::string& mount_point, std::string* error) {
  if (fuse_ != nullptr) {
    *error = "the flash is already served at " + mount_point_;
    return false;
  }
  static const struct fuse_operations kOperations = MakeOperations();
  char program[] = "devsim";
  char option[] = "-o";
  char options[] = "allow_other,fsname=devsim-flash,subtype=devsim";
  char* argv[] = {program, option, options, nullptr};
  struct fuse_args args = FUSE_ARGS_INIT(3, argv);
  fuse_ = fuse_new(&args, &kOperations, sizeof kOperations, flash);
  fuse_opt_free_args(&args);  // the parser may have copied them
  if (fuse_ == nullptr) {
    *error = "cannot set up the FUSE file system";
    return false;
  }
  if (fuse_mount(fuse_, mount_point.c_str()) != 0) {
    *error = "cannot mount the flash at " + mount_point;
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    return false;
  }
  mount_point_ = mount_point;
  static const bool kWakeHandlerSet = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = [](int) {};
    return ::sigaction(WakeSignal(), &action, nullptr) == 0;
  }();
  if (!kWakeHandlerSet) {
    *error = "cannot set the FUSE loop's wake-up signal";
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
    fuse_ = nullptr;
    return false;
  }
  loop_done_ = false;
  loop_ = std::thread([this] {
    Serve();
    loop_done_ = true;
  });
  return true;
}

// A program that reads or writes a partition sends its next request a few
// microseconds after the answer to the last one, and waking a thread that
// has gone to sleep on an idle processor costs more than answering (tens of
// microseconds in a virtual machine, more or less by where the scheduler
// puts the two threads): so after each answer the thread keeps looking for
// a while, giving way to anything else that wants its processor, and only
// then sleeps until a request comes. The requests are answered as before,
// one at a time in arrival order.
void FuseServer::Serve() {
  struct fuse_session* session = fuse_get_session(fuse_);
  const int fd = fuse_session_fd(session);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    fuse_loop(fuse_);
    return;
  }
  struct fuse_buf buffer;
  std::memset(&buffer, 0, sizeof buffer);
  auto look_until = std::chrono::steady_clock::time_point::min();
  while (fuse_session_exited(session) == 0) {
    const int received = fuse_session_receive_buf(session, &buffer);
    if (received == -EAGAIN) {
      if (std::chrono::steady_clock::now() < look_until) {
        ::sched_yield();
      } else {
        // Returns early (EINTR) on the wake-up signal.
        struct pollfd request = {fd, POLLIN, 0};
        ::poll(&request, 1, -1);
      }
      continue;
    }
    if (received == -EINTR) continue;
    if (received <= 0) break;  // unmounted, or an error the library has reported
    fuse_session_process_buf(session, &buffer);
    look_until = std::chrono::steady_clock::now() + kKeepLooking;
  }
  std::free(buffer.mem);
  fuse_session_reset(session);
}

void FuseServer::Stop() {
  if (fuse_ == nullptr) return;
  // The loop checks its exit flag whenever a read of the FUSE device returns;
  // the wake-up signal (no SA_RESTART) makes a blocked wait return EINTR. It
  // is sent again until the loop has ended, in case it came while a request
  // was being answered.
  fuse_exit(fuse_);
  while (!loop_done_.load()) {
    ::pthread_kill(loop_.native_handle(), WakeSignal());
    ::usleep(1000);
  }
  loop_.join();
  fuse_unmount(fuse_);
  fuse_destroy(fuse_);
  fuse_ = nullptr;
}

}  // namespace devsim
