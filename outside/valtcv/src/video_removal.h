// Removing an event's video file from its camera's storage, which other users
// of the device may write.
#ifndef VALTCV_SRC_VIDEO_REMOVAL_H_
#define VALTCV_SRC_VIDEO_REMOVAL_H_

#include <string>

namespace valtcv {

enum class VideoRemoval {
  kRemoved,  // the file was there and is gone
  kMissing,  // there is no file to remove (also no video path at all)
  kRefused,  // something else is there, or the removal failed: nothing removed
};

// Removes the video file of an event whose path is `event_path` under the
// storage path `storage_path` (the working directory when empty; an absolute
// event path must then lie below it). The storage path is taken as the
// administrator set it, links and all; below it no link is followed: each
// folder on the way is opened without following a link and the file is
// removed by its name in the last one, so that another user who swaps a
// folder for a link, even during the call, cannot lead the removal out of the
// storage. Only a regular file with one name is removed: a second name of
// someone else's file is no recording. A path with a ".." component names no
// file (kMissing), as VideoFilePath has it.
VideoRemoval RemoveVideoFile(const std::string& storage_path, const std::string& event_path);

}  // namespace valtcv

#endif  // VALTCV_SRC_VIDEO_REMOVAL_H_
