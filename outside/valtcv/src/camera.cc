#include "records.h"

bool valtcv::CameraReader::Read(int id, Camera& camera) {
  camera = Camera();
  camera.id_ = id;
  valtcv::Query query("SELECT name, storage_path FROM camera WHERE id = ?1");
  if (query.Bind(1, id).Step() != SQLITE_ROW) return false;
  camera.name_ = query.Text(0);
  camera.storage_path_ = query.Text(1);
  camera.saved_ = 1;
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

Camera::Camera() = default;

Camera::Camera(int id) { valtcv::CameraReader::Read(id, *this); }

int Camera::GetID() { return id_; }

int Camera::IsSaved() { return saved_; }

std::string Camera::GetStoragePath() { return storage_path_; }

std::vector<MotionRegion> Camera::GetMotionRegions() { return motion_regions_; }
