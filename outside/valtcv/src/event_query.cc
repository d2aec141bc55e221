/*
 * Answers the public event queries and builds an event's video path. Counting and listing select
 * one camera's events whose recording overlaps [start, stop], optionally limited to one cause. The
 * completeness and path checks require a saved camera and a saved event that belongs to it. Each
 * public function runs under GuardedLogged and returns 0, -1 or an empty list when an exception
 * escapes.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include "base/c_boundary.h"
#include "records.h"

namespace valtcv {

std::string VideoFilePath(const std::string& storage_path, const std::string& event_path) {
  if (event_path.empty()) return std::string();
  std::string_view rest = event_path;
  // Checks each '/'-separated component. For example, "a/../b" is refused at "..", while "a..b"
  // and "..." pass.
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return std::string();
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (storage_path.empty()) return event_path;
  // Adds no separator when one is already there: "/s/" + "x" and "/s" + "x" both give "/s/x".
  if (storage_path.back() == '/' || event_path.front() == '/') return storage_path + event_path;
  return storage_path + "/" + event_path;
}

}  // namespace valtcv

// An event belongs to the range when its recording overlaps it.
int GetEventCount(int camera_id, int start, int stop, EVENT_CAUSE cause) noexcept {
  return valt::GuardedLogged(0, [&] {
    // With ?4 = 0, every cause matches.
    valtcv::Query query(
        "SELECT count(*) FROM event WHERE camera_id = ?1 AND start_time <= ?3 AND stop_time >= ?2 "
        "AND (?4 = 0 OR cause = ?4)");
    query.Bind(1, camera_id).Bind(2, start).Bind(3, stop).Bind(4, cause);
    return query.Step() == SQLITE_ROW ? static_cast<int>(query.Int(0)) : 0;
  });
}

std::list<Event> GetEvents(int offset, int limit, int camera_id, int start, int stop,
                           EVENT_CAUSE cause) noexcept {
  return valt::GuardedLogged(std::list<Event>(), [&] {
    std::list<Event> events;
    // A non-positive limit returns nothing, because SQLite reads a negative LIMIT as no limit.
    if (limit <= 0) return events;
    valtcv::Query query(VALTCV_SELECT_EVENTS
                        "WHERE camera_id = ?1 AND start_time <= ?3 AND stop_time >= ?2 "
                        "AND (?4 = 0 OR cause = ?4) ORDER BY start_time, id LIMIT ?5 OFFSET ?6");
    query.Bind(1, camera_id).Bind(2, start).Bind(3, stop).Bind(4, cause).Bind(5, limit);
    // A negative offset counts as 0.
    query.Bind(6, std::max(offset, 0));
    while (query.Step() == SQLITE_ROW) events.push_back(valtcv::EventReader::FromRow(query));
    return events;
  });
}

int IsEventComplete(Camera& camera, Event& event) noexcept {
  return valt::GuardedLogged(0, [&] {
    return camera.IsSaved() != 0 && event.saved_ != 0 && event.camera_id_ == camera.GetID() &&
                   event.recording_ == 0
               ? 1
               : 0;
  });
}

int EventFullPath(Camera& camera, Event& event, std::string& path) noexcept {
  return valt::GuardedLogged(-1, [&] {
    // A mismatched camera gives -1 rather than a path under another camera's storage.
    if (camera.IsSaved() == 0 || event.saved_ == 0 || event.camera_id_ != camera.GetID()) {
      return -1;
    }
    std::string full = valtcv::VideoFilePath(camera.GetStoragePath(), event.path_);
    if (full.empty()) return -1;
    path = std::move(full);
    return 0;
  });
}
