#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/c_boundary.h"
#include "valtcv/valtcv.h"

// Levels are recorded per second of the event and came with it when it was
// read; each group of `interval` seconds shows its strongest second, so that a
// short burst of motion stays visible however coarse the timeline is. The
// storage path is passed by value as the library's callers expect.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int GetMotionLevel(Event& event, std::string /*storage_path*/, int interval, unsigned char* levels,
                   int capacity) noexcept {
  return valt::GuardedLogged(0, [&] {
    if (interval <= 0 || levels == nullptr || capacity <= 0 || event.saved_ == 0) return 0;
    // Times out of order count as an instant event; times too far apart for
    // one number count as the longest event.
    long long duration = 0;
    if (event.stop_time_ > event.start_time_ &&
        __builtin_sub_overflow(event.stop_time_, event.start_time_, &duration)) {
      duration = LLONG_MAX;
    }
    const long long groups =
        std::max(1LL, duration / interval + (duration % interval != 0 ? 1 : 0));
    const int written = static_cast<int>(std::min<long long>(groups, capacity));
    std::memset(levels, 0, static_cast<size_t>(written));

    const std::string_view recorded = event.motion_levels_;
    // Levels recorded after the event's end are left out.
    const auto stored = static_cast<long long>(recorded.size());
    const long long seconds = stored <= duration ? stored : duration + 1;
    for (long long second = 0; second < seconds; ++second) {
      const long long group = std::min(second / interval, groups - 1);
      if (group >= written) break;
      const auto level = static_cast<unsigned char>(recorded[static_cast<size_t>(second)]);
      levels[group] = std::max(levels[group], level);
    }
    return written;
  });
}
