/*
 * Start makes a nonblocking eventfd before starting the thread, so the loop can poll it from its
 * first iteration. Stop writes one to the eventfd to wake the loop and then joins. Without a
 * running thread, Stop does nothing.
 */
#include "devsim/run/loop_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace devsim {

bool LoopThread::Start(std::function<void()> loop) {
  stop_ = valt::UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_) return false;
  thread_ = std::thread(std::move(loop));
  return true;
}

void LoopThread::Stop() {
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)!write(stop_.get(), &one, sizeof one);
  thread_.join();
}

}  // namespace devsim
