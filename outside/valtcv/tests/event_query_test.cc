/*
 * Tests the event queries against camera 1's database. It checks which events GetEventCount and
 * GetEvents give for a time range and cause, in what order and through what window. It also checks
 * when IsEventComplete holds, and how EventFullPath joins a camera's storage path with an event
 * path. Each test stores its cameras and events first, so ids come from StoreEvent in the order of
 * storing.
 */
#include <string>
#include <vector>

#include "camera_database.h"

namespace valtcv::test {
namespace {

std::vector<int> Ids(const std::list<Event>& events) {
  std::vector<int> ids;
  for (Event event : events) ids.push_back(event.GetID());
  return ids;
}

TEST_F(CameraDatabaseTest, EventsOfACameraInARangeComeInStartOrder) {
  ASSERT_TRUE(StoreCamera({2, "Back", dir_.Path("cam2"), {}}));
  // Events are stored out of start order, so the order of the results comes from the query and not
  // from the ids.
  const int late = AddEvent(300, 310, "late.avi");
  const int early = AddEvent(100, 110, "early.avi");
  const int same_start = AddEvent(100, 105, "same.avi");
  const int spanning = AddEvent(190, 205, "span.avi");
  EventRecord alarm{.camera_id = 1,
                    .cause = EVENT_CAUSE_ALARM,
                    .start_time = 250,
                    .stop_time = 260,
                    .path = "alarm.avi"};
  const int alarm_id = StoreEvent(alarm);
  // Camera 2 has an event at the same times, and it must never show up in camera 1's answers.
  EventRecord other{.camera_id = 2, .start_time = 100, .stop_time = 110, .path = "o.avi"};
  ASSERT_GT(StoreEvent(other), 0);

  struct Case {
    int start, stop;
    EVENT_CAUSE cause;
    std::vector<int> ids;
  };
  // A range matches any event it overlaps, ends included. For 105..105, both events starting at
  // 100 match, because same_start stops at 105. Events with equal starts come in id order, and
  // events stored without a cause count as motion. A reversed range matches nothing.
  const Case cases[] = {
      {0, 1000, EVENT_CAUSE_ANY, {early, same_start, spanning, alarm_id, late}},
      {200, 299, EVENT_CAUSE_ANY, {spanning, alarm_id}},  // overlapping the range counts
      {105, 105, EVENT_CAUSE_ANY, {early, same_start}},
      {0, 1000, EVENT_CAUSE_ALARM, {alarm_id}},
      {0, 1000, EVENT_CAUSE_MOTION, {early, same_start, spanning, late}},
      {311, 1000, EVENT_CAUSE_ANY, {}},
      {1000, 0, EVENT_CAUSE_ANY, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.stop));
    const int count = GetEventCount(1, c.start, c.stop, c.cause);
    EXPECT_EQ(count, static_cast<int>(c.ids.size()));
    EXPECT_EQ(Ids(GetEvents(0, count, 1, c.start, c.stop, c.cause)), c.ids);
  }

  // The first two arguments act as an offset and a count: offset 1 and count 2 skip early and give
  // the next two events.
  EXPECT_EQ(Ids(GetEvents(1, 2, 1, 0, 1000, EVENT_CAUSE_ANY)),
            (std::vector<int>{same_start, spanning}));
  // A negative offset starts at the first event.
  EXPECT_EQ(Ids(GetEvents(-5, 1, 1, 0, 1000, EVENT_CAUSE_ANY)), std::vector<int>{early});
  EXPECT_TRUE(GetEvents(0, 0, 1, 0, 1000, EVENT_CAUSE_ANY).empty());
  // A count of zero or less gives an empty list.
  EXPECT_TRUE(GetEvents(0, -1, 1, 0, 1000, EVENT_CAUSE_ANY).empty());
  EXPECT_EQ(GetEventCount(3, 0, 1000, EVENT_CAUSE_ANY), 0);
}

TEST_F(CameraDatabaseTest, OnlyFinishedEventsOfTheCameraAreComplete) {
  ASSERT_TRUE(StoreCamera({2, "Back", dir_.Path("cam2"), {}}));
  const int done = AddEvent(100, 110, "done.avi");
  EventRecord recording{
      .camera_id = 1, .start_time = 120, .stop_time = 120, .path = "now.avi", .recording = 1};
  const int recording_id = StoreEvent(recording);
  Camera camera(1);
  Camera other(2);
  Camera missing(9);
  Event done_event(done);
  Event recording_event(recording_id);
  Event missing_event(recording_id + 1);
  // An event is complete only when it is not recording, belongs to the camera given, and both the
  // event and the camera exist.
  EXPECT_NE(IsEventComplete(camera, done_event), 0);
  EXPECT_EQ(IsEventComplete(camera, recording_event), 0);
  EXPECT_EQ(IsEventComplete(other, done_event), 0);
  EXPECT_EQ(IsEventComplete(missing, done_event), 0);
  EXPECT_EQ(IsEventComplete(camera, missing_event), 0);
}

TEST_F(CameraDatabaseTest, FullPathLiesUnderTheStoragePath) {
  ASSERT_TRUE(StoreCamera({2, "Back", "/volume1/cam2/", {}}));
  ASSERT_TRUE(StoreCamera({3, "Here", "", {}}));
  struct Case {
    int camera;
    const char* path;
    int result;
    std::string full;
  };
  // The storage path and the event path are joined with one '/'. An empty storage path gives the
  // event path as it is, a trailing '/' included. An empty path, or one with a ".." component, is
  // refused. Two dots inside a name are fine.
  const Case cases[] = {
      {1, "2026/12/a.avi", 0, storage_path() + "/2026/12/a.avi"},
      {2, "a.avi", 0, "/volume1/cam2/a.avi"},
      {3, "c.avi", 0, "c.avi"},
      {3, "dir/", 0, "dir/"},
      {1, "", -1, "unchanged"},
      {1, "../other/a.avi", -1, "unchanged"},
      {1, "a/../../b.avi", -1, "unchanged"},
      {1, "..", -1, "unchanged"},
      {1, "a..b/..c.avi", 0, storage_path() + "/a..b/..c.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EventRecord record{.camera_id = c.camera, .path = c.path};
    Event event(StoreEvent(record));
    Camera camera(c.camera);
    std::string full = "unchanged";
    // Only success or failure is compared, not the exact nonzero value.
    EXPECT_EQ(EventFullPath(camera, event, full) != 0, c.result != 0);
    EXPECT_EQ(full, c.full);
  }

  // The event must be the camera's, and both must exist.
  Event event(AddEvent(1, 2, "x.avi"));
  Camera back(2);
  Camera missing(9);
  Event missing_event(0);
  Camera front(1);
  std::string full = "unchanged";
  EXPECT_NE(EventFullPath(back, event, full), 0);
  EXPECT_NE(EventFullPath(missing, event, full), 0);
  EXPECT_NE(EventFullPath(front, missing_event, full), 0);
  // Each failed call leaves the output string untouched.
  EXPECT_EQ(full, "unchanged");
}

}  // namespace
}  // namespace valtcv::test
