// The tables of the camera database.
#ifndef VALTCV_SRC_SCHEMA_H_
#define VALTCV_SRC_SCHEMA_H_

namespace valtcv {

// Creates whatever table or index is missing; the statements are idempotent.
inline constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS camera (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT '',
  storage_path TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS motion_region (
  camera_id INTEGER NOT NULL,
  x INTEGER NOT NULL DEFAULT 0,
  y INTEGER NOT NULL DEFAULT 0,
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  sensitivity INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS motion_region_by_camera ON motion_region (camera_id);
-- AUTOINCREMENT: the id of a deleted event never names a later one, so a
-- stale page that deletes or archives it again touches nothing else.
CREATE TABLE IF NOT EXISTS event (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  camera_id INTEGER NOT NULL,
  cause INTEGER NOT NULL DEFAULT 0,
  start_time INTEGER NOT NULL DEFAULT 0,
  stop_time INTEGER NOT NULL DEFAULT 0,
  video_width INTEGER NOT NULL DEFAULT 0,
  video_height INTEGER NOT NULL DEFAULT 0,
  size INTEGER NOT NULL DEFAULT 0,
  frame_count INTEGER NOT NULL DEFAULT 0,
  path TEXT NOT NULL DEFAULT '',
  archived INTEGER NOT NULL DEFAULT 0,
  recording INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS event_by_camera_time ON event (camera_id, start_time, id);
-- The motion levels of an event, one byte (0-255) per second from its start:
-- one row per event keeps the event list at one lookup per event.
CREATE TABLE IF NOT EXISTS motion (
  event_id INTEGER PRIMARY KEY,
  levels BLOB NOT NULL
);
-- The web player's progress in percent, by the time stamp of its playback.
CREATE TABLE IF NOT EXISTS player_progress (
  timestamp INTEGER PRIMARY KEY,
  progress INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  type INTEGER NOT NULL,
  text1 TEXT NOT NULL DEFAULT '',
  text2 TEXT NOT NULL DEFAULT '',
  text3 TEXT NOT NULL DEFAULT '',
  text4 TEXT NOT NULL DEFAULT ''
);
)sql";

}  // namespace valtcv

#endif  // VALTCV_SRC_SCHEMA_H_
