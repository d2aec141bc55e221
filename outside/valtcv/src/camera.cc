/*
 * Reads a camera and its motion regions from the database. Its getters run under GuardedLogged and
 * return zero or an empty value if an exception escapes. CameraReader::Read fills a fresh Camera.
 * The id constructor reads into a local and moves it in only when the whole read finished, so an
 * exception never leaves half a camera.
 */
#include "base/c_boundary.h"
#include "records.h"

bool valtcv::CameraReader::Read(int id, Camera& camera) {
  camera = Camera();
  camera.id_ = id;
  valtcv::Query query("SELECT name, storage_path FROM camera WHERE id = ?1");
  // Any result but a row, whether there is no such camera or a database error, gives false before
  // saved_ is set.
  if (query.Bind(1, id).Step() != SQLITE_ROW) return false;
  camera.name_ = query.Text(0);
  camera.storage_path_ = query.Text(1);
  camera.saved_ = 1;
  // Ordering by rowid gives the regions the same order on every read.
  valtcv::Query regions(
      "SELECT x, y, width, height, sensitivity FROM motion_region WHERE camera_id = ?1 "
      "ORDER BY rowid");
  regions.Bind(1, id);
  while (regions.Step() == SQLITE_ROW) {
    camera.motion_regions_.push_back(
        MotionRegion{static_cast<int>(regions.Int(0)), static_cast<int>(regions.Int(1)),
                     static_cast<int>(regions.Int(2)), static_cast<int>(regions.Int(3)),
                     static_cast<int>(regions.Int(4))});
  }
  return true;
}

Camera::Camera() noexcept = default;

// Read whole or not at all: a camera that cannot be read does not exist.
Camera::Camera(int id) noexcept : id_(id) {
  valt::GuardedLogged([&] {
    Camera read;
    valtcv::CameraReader::Read(id, read);
    *this = std::move(read);
  });
}

int Camera::GetID() noexcept {
  return valt::GuardedLogged(0, [&] { return id_; });
}

int Camera::IsSaved() noexcept {
  return valt::GuardedLogged(0, [&] { return saved_; });
}

std::string Camera::GetStoragePath() noexcept {
  return valt::GuardedLogged(std::string(), [&] { return storage_path_; });
}

std::vector<MotionRegion> Camera::GetMotionRegions() noexcept {
  return valt::GuardedLogged(std::vector<MotionRegion>(), [&] { return motion_regions_; });
}
