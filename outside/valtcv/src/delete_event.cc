#include "base/c_boundary.h"
#include "records.h"
#include "video_removal.h"

namespace {

// The rows go in a transaction that is committed only once the video file is
// gone (or was already missing): a file that cannot be removed, or anything
// else found at its path (valtcv::RemoveVideoFile), keeps its event.
int DeleteOne(int id) {
  valtcv::Transaction transaction;
  if (!transaction.ok()) return -1;
  Event event;
  if (!valtcv::EventReader::Read(id, event)) return -1;
  Camera camera;
  const bool has_camera = valtcv::CameraReader::Read(event.GetCameraID(), camera);
  if (!valtcv::Query("DELETE FROM motion WHERE event_id = ?1").Bind(1, id).Run() ||
      !valtcv::Query("DELETE FROM event WHERE id = ?1").Bind(1, id).Run()) {
    return -1;
  }
  if (has_camera && valtcv::RemoveVideoFile(camera.GetStoragePath(), event.GetPath()) ==
                        valtcv::VideoRemoval::kRefused) {
    return -1;
  }
  return transaction.Commit() ? 0 : -1;
}

}  // namespace

int DeleteEvent(int id) noexcept {
  return valt::GuardedLogged(-1, [id] { return DeleteOne(id); });
}

// One event that cannot be removed stops none of the others.
int DeleteEvent(std::list<int>& ids) noexcept {
  return valt::GuardedLogged(-1, [&ids] {
    int result = 0;
    for (const int id : ids) {
      if (DeleteEvent(id) != 0) result = -1;
    }
    return result;
  });
}
