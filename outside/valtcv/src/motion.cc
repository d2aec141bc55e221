#include <algorithm>
#include <cstring>

#include "records.h"

// Levels are recorded per second of the event; each group of `interval`
// seconds shows its strongest second, so that a short burst of motion stays
// visible however coarse the timeline is.
// The storage path is passed by value as the library's callers expect.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
int GetMotionLevel(Event& event, std::string /*storage_path*/, int interval, unsigned char* levels,
                   int capacity) {
  if (interval <= 0 || levels == nullptr || capacity <= 0 || event.saved_ == 0) return 0;
  const long long duration =
      std::max(0LL, static_cast<long long>(event.GetStopTime()) - event.GetStartTime());
  const long long groups = std::max(1LL, (duration + interval - 1) / interval);
  const int written = static_cast<int>(std::min<long long>(groups, capacity));
  std::memset(levels, 0, static_cast<size_t>(written));

  valtcv::Query query("SELECT second, level FROM motion_level WHERE event_id = ?1");
  query.Bind(1, event.GetID());
  while (query.Step() == SQLITE_ROW) {
    const long long second = query.Int(0);
    if (second < 0 || second > duration) continue;
    const long long group = std::min(second / interval, groups - 1);
    if (group >= written) continue;
    const auto level = static_cast<unsigned char>(std::clamp(query.Int(1), 0LL, 255LL));
    levels[group] = std::max(levels[group], level);
  }
  return written;
}
