#include <algorithm>
#include <climits>
#include <utility>

#include "base/c_boundary.h"
#include "records.h"

namespace {

// Times are longs, as the camera library has them (32 bits on the device): a
// stored time beyond that range reads as the nearest end of it, never as its
// low bits, so that a far future never turns into a distant past.
long TimeOf(long long stored) {
  return static_cast<long>(std::clamp<long long>(stored, LONG_MIN, LONG_MAX));
}

}  // namespace

Event valtcv::EventReader::FromRow(const valtcv::Query& query) {
  Event event;
  event.id_ = static_cast<int>(query.Int(0));
  event.camera_id_ = static_cast<int>(query.Int(1));
  event.cause_ = static_cast<int>(query.Int(2));
  event.start_time_ = TimeOf(query.Int(3));
  event.stop_time_ = TimeOf(query.Int(4));
  event.video_width_ = static_cast<int>(query.Int(5));
  event.video_height_ = static_cast<int>(query.Int(6));
  event.size_ = query.Int(7);
  event.frame_count_ = static_cast<int>(query.Int(8));
  event.path_ = query.Text(9);
  event.archived_ = query.Int(10) != 0 ? 1 : 0;
  event.recording_ = query.Int(11) != 0 ? 1 : 0;
  event.motion_levels_ = query.Blob(12);
  event.saved_ = 1;
  return event;
}

bool valtcv::EventReader::Read(int id, Event& event) {
  valtcv::Query query(VALTCV_SELECT_EVENTS "WHERE id = ?1");
  if (query.Bind(1, id).Step() != SQLITE_ROW) {
    event = Event();
    event.id_ = id;
    return false;
  }
  event = FromRow(query);
  return true;
}

Event::Event() noexcept = default;

// Read whole or not at all: an event that cannot be read reads as one that
// does not exist.
Event::Event(int id) noexcept : id_(id) {
  valt::GuardedLogged([&] {
    Event read;
    valtcv::EventReader::Read(id, read);
    *this = std::move(read);
  });
}

int Event::GetID() noexcept {
  return valt::GuardedLogged(0, [&] { return id_; });
}

int Event::GetCameraID() noexcept {
  return valt::GuardedLogged(0, [&] { return camera_id_; });
}

int Event::GetCause() noexcept {
  return valt::GuardedLogged(0, [&] { return cause_; });
}

int Event::GetVideoWidth() noexcept {
  return valt::GuardedLogged(0, [&] { return video_width_; });
}

int Event::GetVideoHeight() noexcept {
  return valt::GuardedLogged(0, [&] { return video_height_; });
}

int Event::GetSize() noexcept {
  return valt::GuardedLogged(0, [&] {
    if (size_ > INT_MAX) return INT_MAX;
    return size_ < 0 ? 0 : static_cast<int>(size_);
  });
}

int Event::GetFrameCount() noexcept {
  return valt::GuardedLogged(0, [&] { return frame_count_; });
}

long Event::GetStartTime() noexcept {
  return valt::GuardedLogged(0L, [&] { return start_time_; });
}

long Event::GetStopTime() noexcept {
  return valt::GuardedLogged(0L, [&] { return stop_time_; });
}

std::string Event::GetPath() noexcept {
  return valt::GuardedLogged(std::string(), [&] { return path_; });
}

int Event::GetArchived() noexcept {
  return valt::GuardedLogged(0, [&] { return archived_; });
}

int Event::Reload() noexcept {
  return valt::GuardedLogged(-1, [&] { return valtcv::EventReader::Read(id_, *this) ? 0 : -1; });
}

void Event::SetArchive(bool archived) noexcept {
  valt::GuardedLogged([&] { archived_ = archived ? 1 : 0; });
}

int Event::Save() noexcept {
  return valt::GuardedLogged(-1, [&] {
    if (saved_ == 0) return -1;
    valtcv::Query query("UPDATE event SET archived = ?1 WHERE id = ?2");
    if (!query.Bind(1, archived_).Bind(2, id_).Run()) return -1;
    return valtcv::ChangedRows() == 1 ? 0 : -1;
  });
}
