/*
 * Sleeps the full duration by retrying nanosleep on the time left after each signal, then restores
 * errno.
 */
#include "base/pause.h"

#include <time.h>

#include <cerrno>

namespace valt {

void Pause(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  const int saved_errno = errno;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // For example, 1.5s becomes {1, 500000000}: the whole seconds, then the nanosecond remainder.
  timespec left = {static_cast<time_t>(seconds.count()),
                   static_cast<long>((duration - seconds).count())};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

}  // namespace valt
