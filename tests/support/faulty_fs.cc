// Serves a one-file FUSE file system from a forked child. The constructor maps a shared Faults
// block, forks, and the child points the handlers' globals at it and mounts; one byte over a pipe
// tells the parent whether the mount worked. From then on, FailReads and FailWrites in the test
// process store errno values that the server's Read, Write and Fsync check before touching the
// backing file. The destructor detaches the mount, then kills and reaps the server.
#define FUSE_USE_VERSION 31
#include "tests/support/faulty_fs.h"

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace valt::test {

// Lives in a MAP_SHARED anonymous page made before the fork, so a store by the test process is
// seen by the server's next load.
struct FaultyFs::Faults {
  std::atomic<int> read_errno{0};
  std::atomic<int> write_errno{0};
};

namespace {

// The server's state: it runs alone in its own process.
int g_backing = -1;
// Set only in the server process, after the fork; the handlers get no user data, so they reach the
// shared switches through these.
std::atomic<int>* g_read_errno = nullptr;
std::atomic<int>* g_write_errno = nullptr;

bool IsFile(const char* path) { return std::strcmp(path, "/db") == 0; }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  if (std::strcmp(path, "/") == 0) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (!IsFile(path)) return -ENOENT;
  // The file's size, mode and times are those of the backing file.
  return fstat(g_backing, st) == 0 ? 0 : -errno;
}

int Open(const char* path, fuse_file_info* fi) {
  if (!IsFile(path)) return -ENOENT;
  fi->direct_io = 1;  // every read and write reaches the server
  return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, fuse_file_info*) {
  // A set errno goes back negated, and FUSE hands it to the caller: after FailReads(EIO), a read
  // of the file fails with EIO.
  if (const int err = g_read_errno->load()) return -err;
  const ssize_t n = pread(g_backing, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t offset, fuse_file_info*) {
  if (const int err = g_write_errno->load()) return -err;
  const ssize_t n = pwrite(g_backing, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Fsync(const char*, int, fuse_file_info*) {
  if (const int err = g_write_errno->load()) return -err;
  return fsync(g_backing) == 0 ? 0 : -errno;
}

int Truncate(const char*, off_t size, fuse_file_info*) {
  return ftruncate(g_backing, size) == 0 ? 0 : -errno;
}

[[noreturn]] void Serve(const std::string& mountpoint, int ready) {
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.fsync = Fsync;
  ops.truncate = Truncate;
  char name[] = "faulty_fs";
  char* argv[] = {name, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  const char ok = fs != nullptr && fuse_mount(fs, mountpoint.c_str()) == 0 ? '1' : '0';
  if (write(ready, &ok, 1) != 1 || ok != '1') _exit(1);
  close(ready);
  fuse_loop(fs);
  fuse_unmount(fs);
  fuse_destroy(fs);
  _exit(0);
}

}  // namespace

FaultyFs::FaultyFs(const std::string& backing_path, const std::string& mountpoint)
    : mountpoint_(mountpoint) {
  void* shared =
      mmap(nullptr, sizeof(Faults), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  faults_ = new (shared) Faults;
  mkdir(mountpoint.c_str(), 0755);
  int ready[2];
  if (pipe(ready) != 0) return;
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    g_backing = open(backing_path.c_str(), O_RDWR | O_CLOEXEC);
    g_read_errno = &faults_->read_errno;
    g_write_errno = &faults_->write_errno;
    Serve(mountpoint, ready[1]);
  }
  // The parent's copy of the write end is closed first, so a server that dies before writing gives
  // end-of-file instead of a read that never returns.
  close(ready[1]);
  char ok = '0';
  const bool started = child > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
  close(ready[0]);
  if (started) {
    server_ = child;
  } else if (child > 0) {
    waitpid(child, nullptr, 0);
  }
}

FaultyFs::~FaultyFs() {
  if (server_ > 0) {
    umount2(mountpoint_.c_str(), MNT_DETACH);
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  if (faults_ != nullptr) munmap(faults_, sizeof(Faults));
}

void FaultyFs::FailReads(int err) { faults_->read_errno = err; }
void FaultyFs::FailWrites(int err) { faults_->write_errno = err; }

}  // namespace valt::test
