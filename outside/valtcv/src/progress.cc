/*
 * Stores a player's progress for each playback timestamp. Constructing with create adds a row at 0
 * unless one exists. Get reads the value back clamped to -1..100, or gives -1 when there is no
 * row.
 */
#include "base/c_boundary.h"
#include "records.h"

ProgressIndicator::ProgressIndicator(long long timestamp, bool create) noexcept
    : timestamp_(timestamp) {
  if (!create) return;
  valt::GuardedLogged([timestamp] {
    valtcv::Query("INSERT OR IGNORE INTO player_progress (timestamp, progress) VALUES (?1, 0)")
        .Bind(1, timestamp)
        .Run();
  });
}

int ProgressIndicator::Get() noexcept {
  return valt::GuardedLogged(-1, [&] {
    valtcv::Query query("SELECT progress FROM player_progress WHERE timestamp = ?1");
    if (query.Bind(1, timestamp_).Step() != SQLITE_ROW) return -1;
    const long long progress = query.Int(0);
    return progress < -1 ? -1 : progress > 100 ? 100 : static_cast<int>(progress);
  });
}
