/*
 * Writes cameras, events, motion levels and player progress straight into the database, and
 * creates video files of a chosen size. Camera and event writes run in a Transaction that commits
 * only after every row is in, so a failure leaves none of them. Video files get their missing
 * parent directories first and are filled in 64 KiB chunks of a repeating byte pattern.
 */
#include "fixture_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "base/io.h"
#include "database.h"

namespace valtcv {

bool MakeParents(const std::string& path) {
  // Starts after index 0 so an absolute path never tries to make the root. The last component, the
  // file itself, is never made.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string parent = path.substr(0, slash);
    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool StoreCamera(const CameraRecord& camera) {
  Transaction transaction;
  if (!transaction.ok()) return false;
  // Replacing a camera also drops its old regions, so the stored set is exactly
  // camera.motion_regions.
  if (!Query("INSERT OR REPLACE INTO camera (id, name, storage_path) VALUES (?1, ?2, ?3)")
           .Bind(1, camera.id)
           .Bind(2, camera.name)
           .Bind(3, camera.storage_path)
           .Run() ||
      !Query("DELETE FROM motion_region WHERE camera_id = ?1").Bind(1, camera.id).Run()) {
    return false;
  }
  for (const MotionRegion& region : camera.motion_regions) {
    if (!Query("INSERT INTO motion_region (camera_id, x, y, width, height, sensitivity) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
             .Bind(1, camera.id)
             .Bind(2, region.x)
             .Bind(3, region.y)
             .Bind(4, region.width)
             .Bind(5, region.height)
             .Bind(6, region.sensitivity)
             .Run()) {
      return false;
    }
  }
  return transaction.Commit();
}

int StoreEvent(const EventRecord& event) {
  Transaction transaction;
  if (!transaction.ok()) return -1;
  // nullif turns an id of 0 into NULL so the table assigns one. RETURNING id hands back whichever
  // id was used.
  Query insert(
      "INSERT INTO event (id, camera_id, cause, start_time, stop_time, video_width, "
      "video_height, size, frame_count, path, archived, recording) "
      "VALUES (nullif(?1, 0), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) RETURNING id");
  insert.Bind(1, event.id).Bind(2, event.camera_id).Bind(3, event.cause);
  insert.Bind(4, event.start_time).Bind(5, event.stop_time).Bind(6, event.video_width);
  insert.Bind(7, event.video_height).Bind(8, event.size).Bind(9, event.frame_count);
  insert.Bind(10, event.path).Bind(11, event.archived).Bind(12, event.recording);
  if (insert.Step() != SQLITE_ROW) return -1;
  const int id = static_cast<int>(insert.Int(0));
  // The statement must go on to DONE after its one returned row. Anything else is a failure.
  if (insert.Step() != SQLITE_DONE) return -1;
  if (!event.motion_levels.empty()) {
    // One byte per second, stored as a blob.
    const std::string_view levels(reinterpret_cast<const char*>(event.motion_levels.data()),
                                  event.motion_levels.size());
    if (!Query("INSERT INTO motion (event_id, levels) VALUES (?1, ?2)")
             .Bind(1, id)
             .BindBlob(2, levels)
             .Run()) {
      return -1;
    }
  }
  // The new id, or -1 when the commit fails and the destructor rolls everything back.
  return transaction.Commit() ? id : -1;
}

bool StoreProgress(long long timestamp, int progress) {
  return Query("INSERT OR REPLACE INTO player_progress (timestamp, progress) VALUES (?1, ?2)")
      .Bind(1, timestamp)
      .Bind(2, progress)
      .Run();
}

bool WriteVideoFile(const std::string& path, long long size) {
  if (!MakeParents(path)) return false;
  valt::UniqueFd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return false;
  constexpr long long kChunk = 1 << 16;
  std::vector<char> chunk(kChunk);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + i / 251);
  // For example, a size of 150000 writes 65536, 65536, then 18928 bytes. A size of 0 or less
  // writes nothing and leaves an empty file.
  for (long long left = size; left > 0; left -= kChunk) {
    const auto n = static_cast<size_t>(std::min(left, kChunk));
    if (!valt::WriteAll(fd.get(), std::string_view(chunk.data(), n))) return false;
  }
  // The close result is checked because a write error can first show up at close.
  return fd.Close() == 0;
}

}  // namespace valtcv
