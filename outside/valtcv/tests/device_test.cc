// The library at the device's own database path, filled by cvfixture the way
// tests and the demo fill a device. Runs inside a simulated device only.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "valtcv/valtcv.h"

namespace {

using valt::test::Exists;

// Runs cvfixture with the words of arguments; its output (the new id) is not
// looked at.
int Fixture(const std::string& arguments) {
  std::vector<std::string> argv = {CVFIXTURE_PATH};
  std::istringstream words(arguments);
  for (std::string word; words >> word;) argv.push_back(word);
  return valt::test::RunProgram(argv);
}

TEST(CameraLibraryOnTheDevice, ReadsTheDatabaseOnTheVolume) {
  ASSERT_TRUE(Exists("/dev/.devsim")) << "runs inside devsim only: it writes /volume1";

  // No database yet: nothing exists, and reading creates nothing.
  EXPECT_EQ(Camera(1).IsSaved(), 0);
  EXPECT_EQ(GetEventCount(1, 0, 100, EVENT_CAUSE_ANY), 0);
  EXPECT_FALSE(Exists("/volume1/@camvara"));

  ASSERT_EQ(Fixture("camera id=1 storage=/volume1/surveillance/cam1"), 0);
  ASSERT_EQ(Fixture("event camera=1 start=10 stop=12 path=2026/a.avi size=3 motion=0,17,255"), 0);
  EXPECT_TRUE(Exists("/volume1/@camvara/cv.db"));

  Camera camera(1);
  ASSERT_NE(camera.IsSaved(), 0);
  std::list<Event> events = GetEvents(0, 10, 1, 0, 100, EVENT_CAUSE_ANY);
  ASSERT_EQ(events.size(), 1u);
  std::string path;
  ASSERT_EQ(EventFullPath(camera, events.front(), path), 0);
  EXPECT_EQ(path, "/volume1/surveillance/cam1/2026/a.avi");
  EXPECT_EQ(valt::test::ReadFile(path).size(), 3u);
  EXPECT_EQ(DeleteEvent(events.front().GetID()), 0);
  EXPECT_FALSE(Exists(path));
}

}  // namespace
