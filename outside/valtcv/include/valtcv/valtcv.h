// The camera application's library: cameras, their recorded events with video
// files and motion levels, the web player's progress and the application log.
//
// Conventions: everything lives in the camera database on the volume,
// "/volume1/@camvara/cv.db" (SQLite); video files lie under their camera's
// storage path. Results of int functions: 0 = success, -1 = failure, unless a
// function says otherwise. Objects read the database when they are built and
// are plain values afterwards (copied by assignment). Event ids start at 1, so
// the id 0 names no event. No function or method here throws (copying an
// object is the caller's own work): when the memory runs out, a function gives
// its failure result (-1 where it has one, otherwise 0, the empty text or an
// empty list) and a constructor leaves an object that does not exist.
#ifndef VALTCV_VALTCV_H_
#define VALTCV_VALTCV_H_

#include <list>
#include <string>
#include <vector>

// What the library exports: these classes and functions, nothing else.
#define VALTCV_API __attribute__((visibility("default")))

namespace valtcv {
class CameraReader;
class EventReader;
}  // namespace valtcv

// What made the recorder record an event. EVENT_CAUSE_ANY selects every cause
// in the queries.
enum EVENT_CAUSE {
  EVENT_CAUSE_ANY = 0,
  EVENT_CAUSE_CONTINUOUS = 1,
  EVENT_CAUSE_MOTION = 2,
  EVENT_CAUSE_ALARM = 3,
  EVENT_CAUSE_MANUAL = 4,
};

// Entry types of the application log.
enum CV_LOG_TYPE {
  CV_LOG_EVENT_ARCHIVED = 0x13300022,  // texts: the event's path, then three empty texts
};

// One rectangle of the picture that the motion detection watches, in pixels,
// with its sensitivity (0-100).
struct MotionRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int sensitivity = 0;
};

class VALTCV_API Camera {
 public:
  Camera() noexcept;
  // Reads the camera `id`; IsSaved tells whether it exists.
  explicit Camera(int id) noexcept;

  int GetID() noexcept;
  // Nonzero when the camera exists in the database.
  int IsSaved() noexcept;
  // The directory under which the camera's video files lie.
  std::string GetStoragePath() noexcept;
  std::vector<MotionRegion> GetMotionRegions() noexcept;

 private:
  int id_ = 0;
  int saved_ = 0;
  std::string name_;
  std::string storage_path_;
  std::vector<MotionRegion> motion_regions_;
  friend class valtcv::CameraReader;
};

class VALTCV_API Event {
 public:
  Event() noexcept;
  // Reads the event `id`; an id that names no event gives an event whose
  // getters read 0 or the empty text.
  explicit Event(int id) noexcept;

  int GetID() noexcept;
  int GetCameraID() noexcept;
  int GetCause() noexcept;  // an EVENT_CAUSE
  int GetVideoWidth() noexcept;
  int GetVideoHeight() noexcept;
  // The video file's size in bytes as recorded (INT_MAX for larger files).
  int GetSize() noexcept;
  int GetFrameCount() noexcept;
  long GetStartTime() noexcept;  // seconds since the epoch
  long GetStopTime() noexcept;
  // The video file's path under the camera's storage path.
  std::string GetPath() noexcept;
  int GetArchived() noexcept;

  // Reads the stored event again.
  int Reload() noexcept;
  void SetArchive(bool archived) noexcept;
  // Stores the archive flag; -1 when the event does not exist.
  int Save() noexcept;

 private:
  int id_ = 0;
  int camera_id_ = 0;
  int cause_ = 0;
  int video_width_ = 0;
  int video_height_ = 0;
  long long size_ = 0;
  int frame_count_ = 0;
  long start_time_ = 0;
  long stop_time_ = 0;
  std::string path_;
  int archived_ = 0;
  int recording_ = 0;
  int saved_ = 0;
  std::string motion_levels_;  // one byte per second from the start
  friend class valtcv::EventReader;
  friend int IsEventComplete(Camera& camera, Event& event) noexcept;
  friend int EventFullPath(Camera& camera, Event& event, std::string& path) noexcept;
  friend int GetMotionLevel(Event& event, std::string storage_path, int interval,
                            unsigned char* levels, int capacity) noexcept;
};

// The web player's progress for the playback started at `timestamp`.
class VALTCV_API ProgressIndicator {
 public:
  // `create`: record the playback with progress 0 when it is not recorded yet
  // (the player's side); readers pass false.
  ProgressIndicator(long long timestamp, bool create) noexcept;
  ~ProgressIndicator() = default;
  // The progress in percent, or -1 when no progress is recorded.
  int Get() noexcept;

 private:
  long long timestamp_;
};

// Number of events of camera `camera_id` that overlap the time range
// [`start`, `stop`] and have the cause `cause` (EVENT_CAUSE_ANY: every cause).
VALTCV_API int GetEventCount(int camera_id, int start, int stop, EVENT_CAUSE cause) noexcept;

// Those events ordered by start time (then id), skipping the first `offset`
// and returning at most `limit` (none when `limit` is 0 or less).
VALTCV_API std::list<Event> GetEvents(int offset, int limit, int camera_id, int start, int stop,
                                      EVENT_CAUSE cause) noexcept;

// Nonzero when `event` belongs to `camera` and its recording has ended, so that
// the event may be listed and played.
VALTCV_API int IsEventComplete(Camera& camera, Event& event) noexcept;

// Sets `path` to the video file of `event` under the storage path of
// `camera`: 0 on success, nonzero (and `path` unchanged) when the camera or
// event does not exist, the event is not the camera's, or its path is empty
// or leaves the storage path ("..").
VALTCV_API int EventFullPath(Camera& camera, Event& event, std::string& path) noexcept;

// Writes the motion levels of `event` (0-255, one byte each) grouped by
// `interval` seconds, each group its strongest level, into `levels`, never
// more than `capacity` bytes, and returns how many it wrote: one group per
// started interval of the event's duration (at least one), 0 when the
// interval is 0 or less or the event does not exist. `storage_path` is the
// event's camera's storage path.
VALTCV_API int GetMotionLevel(Event& event, std::string storage_path, int interval,
                              unsigned char* levels, int capacity) noexcept;

// Removes the event `id` and its video file: 0 on success, -1 when the event
// does not exist or could not be removed (then nothing is removed).
VALTCV_API int DeleteEvent(int id) noexcept;
// Removes every listed event in list order, each as DeleteEvent(int) does: 0
// when all were removed, -1 when one of them was not (the others are removed
// all the same).
VALTCV_API int DeleteEvent(std::list<int>& ids) noexcept;

// Appends one entry to the application log: its type and four texts (null
// reads as the empty text), stamped with the current time.
VALTCV_API int CVLog(CV_LOG_TYPE type, const char* text1, const char* text2, const char* text3,
                     const char* text4) noexcept;

#endif  // VALTCV_VALTCV_H_
