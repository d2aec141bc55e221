// The memory running out while the library reads gives each function's
// failure result, leaves the database as it was, and ends no program.
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "camera_database.h"
#include "tests/support/little_memory.h"

namespace valtcv::test {
namespace {

using valt::test::Exists;

// Twice this passes the limit of the child that reads it.
constexpr size_t kHuge = 40 << 20;

TEST_F(CameraDatabaseTest, WhenTheMemoryRunsOutFunctionsGiveTheirFailureResults) {
  if (!valt::test::kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "the sanitizers end the program";
  const int huge = StoreEvent({.camera_id = 1,
                               .start_time = 10,
                               .stop_time = 20,
                               .path = "huge.avi",
                               .motion_levels = std::vector<unsigned char>(kHuge, 7)});
  ASSERT_TRUE(WriteVideoFile(storage_path() + "/huge.avi", 1));
  const int small = AddEvent(30, 40, "small.avi");
  ASSERT_TRUE(StoreCamera({2, "Wide", std::string(kHuge, 'w'), {}}));
  const std::string database = dir_.Path("cv.db");

  struct Case {
    const char* what;
    std::function<bool()> failed_as_documented;
  };
  const Case cases[] = {
      {"event",
       [&] {
         Event event(huge);
         return event.GetID() == huge && event.GetCameraID() == 0 && event.GetPath().empty() &&
                event.Reload() == -1;
       }},
      {"camera",
       [] {
         Camera camera(2);
         return camera.GetID() == 2 && camera.IsSaved() == 0 && camera.GetStoragePath().empty();
       }},
      {"event list", [] { return GetEvents(0, 10, 1, 0, 100, EVENT_CAUSE_ANY).empty(); }},
      // The failed removal leaves no transaction open: the next one goes through.
      {"deletion",
       [&] {
         std::list<int> ids{huge, small};
         return DeleteEvent(huge) == -1 && DeleteEvent(ids) == -1 && Event(small).Reload() == -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(valt::test::WithLittleMemory([&] {
                UseDatabase(database, false);  // a connection of the child's own
                return c.failed_as_documented() ? 0 : 1;
              }),
              0);
  }

  // The event whose deletion failed is still there, with its video file.
  EXPECT_EQ(GetEventCount(1, 0, 100, EVENT_CAUSE_ANY), 1);
  EXPECT_TRUE(Exists(storage_path() + "/huge.avi"));
  EXPECT_FALSE(Exists(storage_path() + "/small.avi"));
}

}  // namespace
}  // namespace valtcv::test
