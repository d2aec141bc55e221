// A thread that runs a poll loop until it is asked to stop: the loop polls
// stop_fd() among its own descriptors and returns once it is readable.
#ifndef VALT_DEVSIM_RUN_LOOP_THREAD_H_
#define VALT_DEVSIM_RUN_LOOP_THREAD_H_

#include <functional>
#include <thread>

#include "base/fd.h"

namespace devsim {

class LoopThread {
 public:
  LoopThread() = default;
  ~LoopThread() { Stop(); }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Makes the stop descriptor (an eventfd) and starts the loop. False with
  // errno set when the eventfd cannot be made.
  bool Start(std::function<void()> loop);
  // Readable once Stop is called.
  int stop_fd() const { return stop_.get(); }
  // Wakes the loop and waits for it to return. Safe to repeat.
  void Stop();

 private:
  valt::UniqueFd stop_;
  std::thread thread_;
};

}  // namespace devsim

#endif  // VALT_DEVSIM_RUN_LOOP_THREAD_H_
