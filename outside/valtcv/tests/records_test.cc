/*
 * Stores cameras and events through the test fixture, then reads them back through the Camera and
 * Event classes. The cases cover missing ids, values too wide for their getters, saving and
 * reloading the archive flag, and a database file that is not there.
 */
#include <algorithm>
#include <climits>

#include "camera_database.h"

namespace valtcv::test {
namespace {

TEST_F(CameraDatabaseTest, CamerasAreReadWithTheirMotionRegions) {
  // The region's fifth number is its sensitivity.
  ASSERT_TRUE(StoreCamera({2, "Back", "/volume1/surveillance/back", {{1, 2, 3, 4, 5}}}));
  Camera back(2);
  EXPECT_NE(back.IsSaved(), 0);
  EXPECT_EQ(back.GetID(), 2);
  EXPECT_EQ(back.GetStoragePath(), "/volume1/surveillance/back");
  ASSERT_EQ(back.GetMotionRegions().size(), 1u);
  EXPECT_EQ(back.GetMotionRegions()[0].sensitivity, 5);

  // Assignment carries the motion regions along with the rest of the camera.
  Camera copy;
  copy = back;
  EXPECT_EQ(copy.GetMotionRegions().size(), 1u);

  // Id 0, a negative id and an unstored id all read as an unsaved camera with an empty storage
  // path.
  for (const int id : {0, 3, -1}) {
    Camera missing(id);
    EXPECT_EQ(missing.IsSaved(), 0) << id;
    EXPECT_EQ(missing.GetStoragePath(), "") << id;
  }
}

TEST_F(CameraDatabaseTest, EventsAreReadAsStored) {
  const EventRecord record{.camera_id = 1,
                           .cause = EVENT_CAUSE_ALARM,
                           .start_time = 1700000000,
                           .stop_time = 1700000060,
                           .video_width = 1280,
                           .video_height = 720,
                           .size = 5LL << 32,
                           .frame_count = 1500,
                           .path = "2026/12/a&<b>.avi",
                           .archived = 1};
  const int id = StoreEvent(record);
  ASSERT_GT(id, 0);
  Event event(id);
  EXPECT_EQ(event.GetID(), id);
  EXPECT_EQ(event.GetCameraID(), 1);
  EXPECT_EQ(event.GetCause(), EVENT_CAUSE_ALARM);
  EXPECT_EQ(event.GetStartTime(), 1700000000);
  EXPECT_EQ(event.GetStopTime(), 1700000060);
  EXPECT_EQ(event.GetVideoWidth(), 1280);
  EXPECT_EQ(event.GetVideoHeight(), 720);
  // 5 << 32 is 21,474,836,480, and its low 32 bits are all zero. Expecting INT_MAX rather than 0
  // shows the value is clamped, not cut down to those bits.
  EXPECT_EQ(event.GetSize(), INT_MAX);  // larger than an int can say
  EXPECT_EQ(event.GetFrameCount(), 1500);
  EXPECT_EQ(event.GetPath(), "2026/12/a&<b>.avi");
  EXPECT_NE(event.GetArchived(), 0);

  // An event that is not stored keeps the id it was asked for, reads as zeros and empty text, and
  // fails to reload.
  Event missing(id + 1);
  EXPECT_EQ(missing.GetID(), id + 1);
  EXPECT_EQ(missing.GetCameraID(), 0);
  EXPECT_EQ(missing.GetPath(), "");
  EXPECT_EQ(missing.Reload(), -1);
}

// A stored time beyond a long (32 bits on the device) reads as the nearest
// end of its range, never as its low bits (2^40 would read as 0).
TEST_F(CameraDatabaseTest, EventTimesBeyondALongReadAsTheNearestEnd) {
  const long long far = 1LL << 40;
  const int id =
      StoreEvent({.camera_id = 1, .start_time = -far, .stop_time = far, .path = "a.avi"});
  ASSERT_GT(id, 0);
  Event event(id);
  // Where long has 64 bits, max and min return -2^40 and 2^40 themselves, so the same check
  // expects the exact stored values there.
  EXPECT_EQ(event.GetStartTime(), std::max<long long>(-far, LONG_MIN));
  EXPECT_EQ(event.GetStopTime(), std::min<long long>(far, LONG_MAX));
}

TEST_F(CameraDatabaseTest, ArchiveFlagIsSavedAndReloaded) {
  const int id = AddEvent(100, 110, "a.avi");
  Event event(id);
  EXPECT_EQ(event.GetArchived(), 0);
  event.SetArchive(true);
  EXPECT_EQ(event.Save(), 0);
  // A second object built after the save reads the stored flag.
  Event other(id);
  EXPECT_NE(other.GetArchived(), 0);
  event.SetArchive(false);
  EXPECT_EQ(event.Save(), 0);
  // The earlier object keeps what it read at construction until Reload fetches the later change.
  EXPECT_EQ(other.Reload(), 0);
  EXPECT_EQ(other.GetArchived(), 0);

  // Saving an event that does not exist stores nothing.
  Event missing(0);
  missing.SetArchive(true);
  EXPECT_EQ(missing.Save(), -1);
  // Only the event added above is counted, so the failed save added no row.
  EXPECT_EQ(GetEventCount(1, 0, 1000, EVENT_CAUSE_ANY), 1);
}

TEST_F(CameraDatabaseTest, AMissingDatabaseReadsAsEmpty) {
  // With false, the missing directory is not created, as the last check shows. Every read then
  // gives its empty answer and every write gives -1.
  UseDatabase(dir_.Path("absent/cv.db"), false);
  EXPECT_EQ(Camera(1).IsSaved(), 0);
  EXPECT_EQ(GetEventCount(1, 0, 1000, EVENT_CAUSE_ANY), 0);
  EXPECT_TRUE(GetEvents(0, 10, 1, 0, 1000, EVENT_CAUSE_ANY).empty());
  EXPECT_EQ(DeleteEvent(1), -1);
  EXPECT_EQ(ProgressIndicator(5, false).Get(), -1);
  EXPECT_EQ(CVLog(CV_LOG_EVENT_ARCHIVED, "a", "", "", ""), -1);
  EXPECT_FALSE(valt::test::Exists(dir_.Path("absent")));
}

}  // namespace
}  // namespace valtcv::test
