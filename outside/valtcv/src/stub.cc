// Placeholder bodies until the database-backed library lands.
#include "valtcv/valtcv.h"

// A default Camera and one built from an id differ only in id_; every getter returns its member as
// it stands, and nothing here reads a database.
Camera::Camera() = default;
Camera::Camera(int id) : id_(id) {}
int Camera::GetID() { return id_; }
int Camera::IsSaved() { return saved_; }
std::string Camera::GetStoragePath() { return storage_path_; }
std::vector<MotionRegion> Camera::GetMotionRegions() { return motion_regions_; }

Event::Event() = default;
Event::Event(int id) : id_(id) {}
int Event::GetID() { return id_; }
int Event::GetCameraID() { return camera_id_; }
int Event::GetCause() { return cause_; }
int Event::GetVideoWidth() { return video_width_; }
int Event::GetVideoHeight() { return video_height_; }
// size_ is narrowed to int, so a size beyond the int range does not come back unchanged.
int Event::GetSize() { return static_cast<int>(size_); }
int Event::GetFrameCount() { return frame_count_; }
long Event::GetStartTime() { return start_time_; }
long Event::GetStopTime() { return stop_time_; }
std::string Event::GetPath() { return path_; }
int Event::GetArchived() { return archived_; }
// Reload and Save return -1 in every case, so SetArchive only changes archived_ in this object and
// nothing is kept.
int Event::Reload() { return -1; }
void Event::SetArchive(bool archived) { archived_ = archived ? 1 : 0; }
int Event::Save() { return -1; }

// The create flag is ignored: only timestamp_ is stored, and Get returns -1 whatever it holds.
ProgressIndicator::ProgressIndicator(long long timestamp, bool /*create*/)
    : timestamp_(timestamp) {}
ProgressIndicator::~ProgressIndicator() = default;
int ProgressIndicator::Get() { return -1; }

// These free functions ignore their arguments and give fixed results: zero counts, an empty list,
// no motion levels written, and -1 from path lookup, deletion and logging.
int GetEventCount(int, int, int, EVENT_CAUSE) { return 0; }
std::list<Event> GetEvents(int, int, int, int, int, EVENT_CAUSE) { return {}; }
int IsEventComplete(Camera&, Event&) { return 0; }
int EventFullPath(Camera&, Event&, std::string&) { return -1; }
int GetMotionLevel(Event&, std::string, int, unsigned char*, int) { return 0; }
int DeleteEvent(int) { return -1; }
int DeleteEvent(std::list<int>&) { return -1; }
int CVLog(CV_LOG_TYPE, const char*, const char*, const char*, const char*) { return -1; }
