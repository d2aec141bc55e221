// The FUSE file system of the partitions: "mtd0".."mtdN" as regular files
// whose reads, writes and ioctls go to the flash model. One request at a time,
// in arrival order, on a thread of its own, which looks for the next request
// for a moment after each answer before it sleeps. The thread's wait is
// interrupted with the real-time signal SIGRTMIN+3, whose handler does
// nothing.
// Internal to devsim/flash.
#ifndef VALT_DEVSIM_FLASH_FUSE_SERVER_H_
#define VALT_DEVSIM_FLASH_FUSE_SERVER_H_

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "devsim/flash/flash.h"

struct fuse;

namespace devsim {

class FuseServer {
 public:
  FuseServer() = default;
  ~FuseServer() { Stop(); }
  FuseServer(const FuseServer&) = delete;
  FuseServer& operator=(const FuseServer&) = delete;

  bool Start(Flash::Impl* flash, const std::string& mount_point, std::string* error);
  void Stop();

 private:
  // The loop of the server's thread.
  void Serve();

  // Interrupts the loop's wait for the next request when it has to stop.
  static int WakeSignal() { return SIGRTMIN + 3; }

  struct fuse* fuse_ = nullptr;
  std::atomic<bool> loop_done_{false};
  std::string mount_point_;
  std::thread loop_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_FLASH_FUSE_SERVER_H_
