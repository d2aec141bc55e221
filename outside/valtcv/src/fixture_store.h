// Writing cameras, events, motion levels and player progress into the camera
// database: the recorder's side, which tests and the demo fixture need.
#ifndef VALTCV_SRC_FIXTURE_STORE_H_
#define VALTCV_SRC_FIXTURE_STORE_H_

#include <string>
#include <vector>

#include "valtcv/valtcv.h"

namespace valtcv {

struct CameraRecord {
  int id = 0;
  std::string name;
  std::string storage_path;
  std::vector<MotionRegion> motion_regions;
};

struct EventRecord {
  int id = 0;  // 0: the next free id
  int camera_id = 0;
  int cause = EVENT_CAUSE_MOTION;
  long long start_time = 0;
  long long stop_time = 0;
  int video_width = 0;
  int video_height = 0;
  long long size = 0;
  int frame_count = 0;
  std::string path;
  int archived = 0;
  int recording = 0;
  std::vector<unsigned char> motion_levels;  // one per second from the start
};

// Adds or replaces the camera: true on success.
bool StoreCamera(const CameraRecord& camera);
// Adds the event with its motion levels; its id, or -1 on failure.
int StoreEvent(const EventRecord& event);
// Records the player's progress for a playback.
bool StoreProgress(long long timestamp, int progress);

// Makes the missing parent directories of `path`: true when they all exist.
bool MakeParents(const std::string& path);

// Writes `size` bytes of a repeating pattern to `path`, making its missing
// parent directories: a stand-in video file.
bool WriteVideoFile(const std::string& path, long long size);

}  // namespace valtcv

#endif  // VALTCV_SRC_FIXTURE_STORE_H_
