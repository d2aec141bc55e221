// Sleeping between tries.
#ifndef VALT_BASE_PAUSE_H_
#define VALT_BASE_PAUSE_H_

#include <chrono>

namespace valt {

// Sleeps for the whole duration: an interrupting signal does not cut the
// pause short. errno is left as it was, so that a caller can still report
// what the try before the pause met.
void Pause(std::chrono::nanoseconds duration);

}  // namespace valt

#endif  // VALT_BASE_PAUSE_H_
