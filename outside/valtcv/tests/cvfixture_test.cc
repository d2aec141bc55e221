/*
 * Checks the cvfixture tool against the test's own database. Each case runs the tool with the
 * words of one string and compares its exit status and its combined output; the library then reads
 * back what the accepted cases stored. The cases share the database and run in order, so events 1
 * and 2 come from the first two cases, and camera 2 exists only after the third.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "camera_database.h"
#include "tests/support/process.h"

namespace valtcv::test {
namespace {

struct Outcome {
  int status;
  std::string output;
};

// Runs cvfixture on the test's database; its standard error joins the output.
Outcome Fixture(const std::string& database, const std::string& arguments) {
  std::vector<std::string> argv = {CVFIXTURE_PATH, "--db", database};
  std::istringstream words(arguments);
  // Arguments are split on whitespace, so a single argument cannot hold a space.
  for (std::string word; words >> word;) argv.push_back(word);
  Outcome outcome{-1, ""};
  outcome.status = valt::test::RunProgram(argv, &outcome.output);
  return outcome;
}

TEST_F(CameraDatabaseTest, FixtureToolAddsEventsWithTheirFilesAndRefusesBadInput) {
  const std::string database = dir_.Path("cv.db");
  struct Case {
    std::string arguments;
    int status;
    std::string output;
  };
  // Malformed arguments exit with 2, and every problem is reported; a well-formed event whose
  // camera is missing or whose path leaves the storage exits with 1.
  const Case cases[] = {
      {"event camera=1 start=10 stop=12 path=d/a.avi size=5 motion=0,17,255", 0, "1\n"},
      {"event camera=1 start=20 stop=20 path=b.avi recording=1 file=0 recorded_size=9", 0, "2\n"},
      {"camera id=2 storage=" + dir_.Path("cam2") + " region=1,2,3,4,5", 0, ""},
      {"event camera=2 start=1 stop=2 path=c.avi motion=256", 2,
       "cvfixture: motion levels lie between 0 and 255\n"},
      {"event camera=1 start=x stop=2", 2,
       "cvfixture: start is not a number\ncvfixture: path is missing\n"},
      {"event camera=9 start=1 stop=2 path=c.avi", 1,
       "cvfixture: the event needs an existing camera and a path under it\n"},
      {"event camera=1 start=1 stop=2 path=../c.avi", 1,
       "cvfixture: the event needs an existing camera and a path under it\n"},
      {"progress timestamp=5 value=42", 0, ""},
      {"camera id=3", 2, "cvfixture: storage is missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome outcome = Fixture(database, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
  }

  EXPECT_EQ(valt::test::ReadFile(storage_path() + "/d/a.avi").size(), 5u);
  // file=0 stores event 2 without writing its video, while recorded_size=9 still becomes its size.
  EXPECT_FALSE(valt::test::Exists(storage_path() + "/b.avi"));
  Camera camera(1);
  Event first(1);
  Event second(2);
  unsigned char levels[723] = {};
  // Event 1 spans 2 seconds and has three stored levels, so two levels come back and the second is
  // 255.
  EXPECT_EQ(GetMotionLevel(first, "", 1, levels, 723), 2);
  EXPECT_EQ(levels[1], 255);
  EXPECT_NE(IsEventComplete(camera, first), 0);
  // Event 2 was stored with recording=1, so it is not complete.
  EXPECT_EQ(IsEventComplete(camera, second), 0);
  EXPECT_EQ(second.GetSize(), 9);
  EXPECT_EQ(Camera(2).GetMotionRegions().size(), 1u);
  // With create false, the indicator reads the progress stored by the progress case.
  EXPECT_EQ(ProgressIndicator(5, false).Get(), 42);
  // The only event for camera 2 was refused, so camera 2 has none.
  EXPECT_EQ(GetEventCount(2, 0, 100, EVENT_CAUSE_ANY), 0);
}

}  // namespace
}  // namespace valtcv::test
