/*
 * Tests GetMotionLevel, which writes one motion level per interval of an event into the caller's
 * buffer and returns how many it wrote. The buffer in Levels is 16 bytes longer than the capacity
 * given and filled with 0xAA, so any write past the capacity shows as a changed byte. The cases
 * cover grouping, events without levels, the capacity limit, extreme or reversed times, and a
 * missing interval, event or buffer.
 */
#include <climits>
#include <string>
#include <vector>

#include "camera_database.h"

namespace valtcv::test {
namespace {

constexpr int kCapacity = 723;  // the event list's motion buffer

// Only the record and its levels are stored, with no video file; every such event starts at 1000.
int AddMotionEvent(long long duration, std::vector<unsigned char> levels) {
  EventRecord record{.camera_id = 1,
                     .start_time = 1000,
                     .stop_time = 1000 + duration,
                     .path = "m.avi",
                     .motion_levels = std::move(levels)};
  return StoreEvent(record);
}

std::vector<int> Levels(int id, int interval, int capacity = kCapacity) {
  Event event(id);
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity) + 16, 0xAA);
  const int count = GetMotionLevel(event, "/volume1/cam1", interval, buffer.data(), capacity);
  // The check starts at max(capacity, 0), so with capacity -1 the whole buffer must stay
  // untouched.
  for (size_t i = static_cast<size_t>(std::max(capacity, 0)); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xAA) << "written beyond the capacity at " << i;
  }
  std::vector<int> levels;
  levels.reserve(static_cast<size_t>(std::max(count, 0)));
  // A count of zero or less gives an empty vector.
  for (int i = 0; i < count; ++i) levels.push_back(buffer[static_cast<size_t>(i)]);
  return levels;
}

TEST_F(CameraDatabaseTest, MotionLevelsAreGroupedByTheIntervalWithTheStrongestLevel) {
  struct Case {
    const char* what;
    long long duration;
    std::vector<unsigned char> stored;
    int interval;
    std::vector<int> levels;
  };
  // The number of groups is the duration divided by the interval, rounded up and at least one, and
  // each group gives its strongest level. For "pairs", 5 seconds at interval 2 make 3 groups:
  // {1,9} gives 9, {4,3} gives 4 and {0,7} gives 7. Missing levels read as 0, and the 200 past the
  // stop time is left out.
  const Case cases[] = {
      {"one per second", 3, {0, 17, 255}, 1, {0, 17, 255}},
      {"pairs", 5, {1, 9, 4, 3, 0, 7}, 2, {9, 4, 7}},
      {"all in one", 5, {1, 9, 4, 3, 0, 7}, 10, {9}},
      {"no levels recorded", 4, {}, 2, {0, 0}},
      {"instant event", 0, {9}, 1, {9}},
      {"levels beyond the event are left out", 2, {1, 2, 3, 200}, 1, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Levels(AddMotionEvent(c.duration, c.stored), c.interval), c.levels);
  }
}

TEST_F(CameraDatabaseTest, ListedEventsCarryTheirMotionLevels) {
  AddMotionEvent(2, {4, 5, 6});
  AddMotionEvent(1, {});
  std::list<Event> events = GetEvents(0, 10, 1, 0, 5000, EVENT_CAUSE_ANY);
  ASSERT_EQ(events.size(), 2u);
  unsigned char buffer[kCapacity] = {};
  // Both events start at 1000 and come in id order. The first spans 2 seconds and gives 4 and 6;
  // the one without levels gives a single 0.
  EXPECT_EQ(GetMotionLevel(events.front(), "", 1, buffer, kCapacity), 2);
  EXPECT_EQ(buffer[0], 4);
  EXPECT_EQ(buffer[1], 6);
  EXPECT_EQ(GetMotionLevel(events.back(), "", 1, buffer, kCapacity), 1);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(CameraDatabaseTest, MotionLevelsNeverPassTheCapacity) {
  std::vector<unsigned char> stored(2000, 0);
  stored[722] = 5;
  // Only the first 723 seconds fit at interval 1, so levels[722] is the last level returned.
  stored[723] = 77;  // the first second that no longer fits
  stored[1999] = 99;
  const int id = AddMotionEvent(1999, stored);
  const std::vector<int> levels = Levels(id, 1);
  ASSERT_EQ(levels.size(), 723u);
  EXPECT_EQ(levels[722], 5);
  EXPECT_EQ(Levels(id, 1, 10).size(), 10u);
  EXPECT_EQ(Levels(id, 1, 0).size(), 0u);
  EXPECT_EQ(Levels(id, 1, -1).size(), 0u);
  // 1999 seconds at interval 3 make 667 groups (667 * 3 = 2001), which fit within the capacity.
  EXPECT_EQ(Levels(id, 3).size(), 667u);
}

// Times far apart or out of order, as a damaged row may hold, give the
// levels the buffer holds (or one group), never an overflow. Times are read
// as longs: with 32 bits the end of time is LONG_MAX, one group of INT_MAX
// seconds from zero.
TEST_F(CameraDatabaseTest, MotionLevelsOfExtremeTimesStayWithinTheBuffer) {
  // With a 64-bit long, 0..LLONG_MAX in INT_MAX-second groups is still more than 723 groups, so
  // the buffer fills.
  const size_t widest_interval_groups = sizeof(long) == 8 ? kCapacity : 1;
  struct Case {
    const char* what;
    long long start;
    long long stop;
    int interval;
    size_t count;
  };
  const Case cases[] = {
      {"longest span", LLONG_MIN + 1, LLONG_MAX, 1, kCapacity},
      {"from zero to the end of time", 0, LLONG_MAX, 7, kCapacity},
      {"widest interval", 0, LLONG_MAX, INT_MAX, widest_interval_groups},
      {"stop before start", LLONG_MAX, LLONG_MIN, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EventRecord record{.camera_id = 1,
                       .start_time = c.start,
                       .stop_time = c.stop,
                       .path = "m.avi",
                       .motion_levels = {3, 200}};
    const std::vector<int> levels = Levels(StoreEvent(record), c.interval);
    ASSERT_EQ(levels.size(), c.count);
    // The first group holds both recorded seconds unless it is one second
    // long or the event is instant.
    EXPECT_EQ(levels[0], c.start >= c.stop || c.interval == 1 ? 3 : 200);
  }
}

TEST_F(CameraDatabaseTest, NoMotionLevelsWithoutIntervalOrEvent) {
  const int id = AddMotionEvent(3, {1, 2, 3});
  // An interval of zero or less, an id that names no event, and a null buffer all give no levels.
  EXPECT_TRUE(Levels(id, 0).empty());
  EXPECT_TRUE(Levels(id, -2).empty());
  EXPECT_TRUE(Levels(id + 1, 1).empty());
  Event event(id);
  EXPECT_EQ(GetMotionLevel(event, "", 1, nullptr, kCapacity), 0);
}

}  // namespace
}  // namespace valtcv::test
