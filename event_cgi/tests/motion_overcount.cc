// Preloaded into event.cgi by the list test: a camera library whose motion
// query claims more levels than the buffer it was given can hold.
#include <cstring>
#include <string>

#include "valtcv/valtcv.h"

// The signature is the library's, storage path by value included.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int GetMotionLevel(Event& /*event*/, std::string /*storage_path*/, int /*interval*/,
                   unsigned char* levels, int capacity) noexcept {
  std::memset(levels, 1, static_cast<size_t>(capacity));
  return capacity + 1000;
}
