// Preloaded into event.cgi by the list test: a camera library whose motion
// query re-reads the event it is given, and finds it changed (here: as the
// next event), as a library that refreshes a stale event may.
#include <string>

#include "valtcv/valtcv.h"

// The signature is the library's, storage path by value included.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int GetMotionLevel(Event& event, std::string /*storage_path*/, int /*interval*/,
                   unsigned char* /*levels*/, int /*capacity*/) noexcept {
  event = Event(event.GetID() + 1);
  return 0;
}
