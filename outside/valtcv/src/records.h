// Reading cameras and events from their rows, shared by the objects'
// constructors and the event queries.
#ifndef VALTCV_SRC_RECORDS_H_
#define VALTCV_SRC_RECORDS_H_

#include <string>

#include "database.h"
#include "valtcv/valtcv.h"

// Selects whole events with their motion levels; a query adds its WHERE
// clause. One statement reads an event and its levels, so that listing many
// events with their motion costs one read of the database.
#define VALTCV_SELECT_EVENTS                                                              \
  "SELECT id, camera_id, cause, start_time, stop_time, video_width, video_height, size, " \
  "frame_count, path, archived, recording, motion.levels FROM event LEFT JOIN motion ON " \
  "motion.event_id = event.id "

namespace valtcv {

class EventReader {
 public:
  // The event of the current row of a VALTCV_SELECT_EVENTS query.
  static Event FromRow(const valtcv::Query& query);
  // Reads the event `id` into `event`; false (and `event` emptied but for its
  // id) when it does not exist.
  static bool Read(int id, Event& event);
};

class CameraReader {
 public:
  static bool Read(int id, Camera& camera);
};

// The video file of an event of a camera with the storage path
// `storage_path`: the event's path under it (the path itself when the storage
// path is empty). Empty when the event's path is empty or has a ".."
// component, which would leave the storage path.
std::string VideoFilePath(const std::string& storage_path, const std::string& event_path);

}  // namespace valtcv

#endif  // VALTCV_SRC_RECORDS_H_
