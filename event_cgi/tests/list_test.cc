// "reload_event": the XML event list, byte for byte, inside a simulated device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_cgi/tests/device.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

// Every reload_event answer begins with kHead: the CGI header, its blank line, the XML declaration
// and the array's opening tag. kTail closes it, so an empty list is exactly kHead followed by
// kTail.
constexpr char kHead[] =
    "Content-type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<eventarray>\n";
constexpr char kTail[] = "</eventarray>\n";

// Each test starts from cameras 1 and 2 only, with camera 1 recording into kStorage. The reset
// keeps earlier tests' data out of the byte-for-byte comparisons.
class EventListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCameras();
    AddCamera(1, kStorage);
    AddCamera(2, "/volume1/cams/c2");
  }
};

TEST_F(EventListTest, ListsTheCompleteEventsOfTheRangeWithTheirMotion) {
  // The levels "0,17,255" come back unchanged in the motion element: plain decimal numbers joined
  // by commas, including both ends of a byte.
  AddEvent({"id=7", "camera=1", "start=1000", "stop=1003", "path=2026/12/a.avi", "cause=2",
            "width=640", "height=480", "frames=75", "size=700", "motion=0,17,255"});
  AddEvent({"id=8", "camera=1", "start=1010", "stop=1011", "path=b.avi", "cause=3", "width=320",
            "height=240", "frames=1", "size=5", "motion=9"});
  // Still recording: not complete, left out.
  AddEvent({"id=9", "camera=1", "start=1020", "stop=1030", "path=c.avi", "recording=1", "file=0"});
  // Any nonzero archive flag reads 1; the path's markup characters become
  // entities.
  AddEvent({"id=10", "camera=1", "start=1040", "stop=1040", "path=x&y<z>.avi", "cause=4", "width=1",
            "height=2", "frames=3", "size=4", "file=0"});
  // The archived value is set to 3 directly, and the expected answer shows <archive>1</archive>
  // for it.
  QueryCameras("UPDATE event SET archived = 3 WHERE id = 10");
  // Both of these are expected to be left out: event 11 is on camera 2, and event 12 starts at
  // 9000, past stop=5000.
  AddEvent({"id=11", "camera=2", "start=1000", "stop=1002", "path=d.avi", "size=1"});
  AddEvent({"id=12", "camera=1", "start=9000", "stop=9002", "path=late.avi", "size=1"});

  // Event 10 was added without levels, yet with interval=1 it still shows a motion element,
  // holding 0.
  const ProcessResult result = Get("action=reload_event&camera=1&start=0&stop=5000&interval=1");
  EXPECT_TRUE(result.ExitedWithZero());
  EXPECT_EQ(result.out, std::string(kHead) +
                            "<event>\n"
                            "  <id>7</id>\n"
                            "  <name>2026/12/a.avi</name>\n"
                            "  <reason>2</reason>\n"
                            "  <start>1000</start>\n"
                            "  <stop>1003</stop>\n"
                            "  <width>640</width>\n"
                            "  <height>480</height>\n"
                            "  <size>700</size>\n"
                            "  <framecount>75</framecount>\n"
                            "  <archive>0</archive>\n"
                            "  <motion>0,17,255</motion>\n"
                            "</event>\n"
                            "<event>\n"
                            "  <id>8</id>\n"
                            "  <name>b.avi</name>\n"
                            "  <reason>3</reason>\n"
                            "  <start>1010</start>\n"
                            "  <stop>1011</stop>\n"
                            "  <width>320</width>\n"
                            "  <height>240</height>\n"
                            "  <size>5</size>\n"
                            "  <framecount>1</framecount>\n"
                            "  <archive>0</archive>\n"
                            "  <motion>9</motion>\n"
                            "</event>\n"
                            "<event>\n"
                            "  <id>10</id>\n"
                            "  <name>x&amp;y&lt;z&gt;.avi</name>\n"
                            "  <reason>4</reason>\n"
                            "  <start>1040</start>\n"
                            "  <stop>1040</stop>\n"
                            "  <width>1</width>\n"
                            "  <height>2</height>\n"
                            "  <size>4</size>\n"
                            "  <framecount>3</framecount>\n"
                            "  <archive>1</archive>\n"
                            "  <motion>0</motion>\n"
                            "</event>\n" +
                            kTail);

  // Without an interval there are no levels, and no motion element at all.
  std::string without_motion = result.out;
  // Erases each motion line from its indent through its newline. For "  <motion>9</motion>\n", the
  // length is the newline's position + 1 − at, so the newline goes too. The loop ends when find
  // returns npos.
  for (size_t at; (at = without_motion.find("  <motion>")) != std::string::npos;) {
    without_motion.erase(at, without_motion.find('\n', at) + 1 - at);
  }
  // The answer without an interval must be the first answer minus those lines. So the event set,
  // their order and every other element do not depend on the interval.
  EXPECT_EQ(Get("action=reload_event&camera=1&start=0&stop=5000").out, without_motion);
}

TEST_F(EventListTest, AnEmptyRangeGivesAnEmptyArray) {
  // This event ends at 1002, before the first query's range of 2000 to 3000. The second query
  // names no range at all and still lists nothing, although the event exists.
  AddEvent({"camera=1", "start=1000", "stop=1002", "path=a.avi", "size=1"});
  for (const char* query : {"action=reload_event&camera=1&start=2000&stop=3000&interval=1",
                            "action=reload_event&camera=1"}) {
    SCOPED_TRACE(query);
    const ProcessResult result = Get(query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, std::string(kHead) + kTail);
  }
}

// A camera that does not exist gives an empty answer with exit status 0, and the error goes only
// to the system log. "x1" and a missing camera both log camera 0, so an id that cannot be read
// counts as 0.
TEST_F(EventListTest, AMissingCameraIsLoggedAndGetsNoAnswer) {
  struct Case {
    const char* query;
    const char* logged;
  };
  const Case cases[] = {
      {"action=reload_event&camera=5&start=0&stop=5000&interval=1", "camera 5 does not exist"},
      {"action=reload_event&camera=x1&start=0&stop=5000", "camera 0 does not exist"},
      {"action=reload_event", "camera 0 does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // devsim collects the system log on its own time: wait for this run's lines.
    valt::test::DeviceSyslog device_syslog;
    const ProcessResult result = Get(c.query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, "");
    // Contains, not equality, because the log may hold other lines besides this run's error.
    EXPECT_THAT(device_syslog.Messages(), testing::Contains(std::string("user.err ") + c.logged));
  }
}

// The level element never shows more than the 723 levels the buffer holds.
TEST_F(EventListTest, MotionLevelsStopAtTheBuffer) {
  std::string levels = "motion=200";
  // The loop adds 799 levels after the first, so 800 are stored, more than the 723 expected back.
  for (int i = 1; i < 800; ++i) levels += ",200";
  AddEvent({"id=7", "camera=1", "start=1000", "stop=1799", "path=a.avi", "size=1", levels});
  std::string expected_levels = "200";
  for (int i = 1; i < 723; ++i) expected_levels += ",200";
  std::string overcount_levels = "1";
  for (int i = 1; i < 723; ++i) overcount_levels += ",1";

  struct Case {
    std::string preload;
    std::string levels;
  };
  // The first case uses the stored 800 levels. The second preloads a library that fills the buffer
  // with 1s and claims capacity + 1000 levels. Both must print exactly 723 values, so the count
  // printed is capped at the buffer, whatever number the library returns.
  const Case cases[] = {{"", expected_levels}, {MOTION_OVERCOUNT_PATH, overcount_levels}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preload);
    const ProcessResult result =
        RunCgi({.query = "action=reload_event&camera=1&start=0&stop=5000&interval=1",
                .preload = c.preload});
    EXPECT_TRUE(result.ExitedWithZero());
    // Only the text from the motion element onward is compared: it must be the last element of the
    // only event, with nothing but the closing tags after it.
    const size_t open = result.out.find("  <motion>");
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(result.out.substr(open), "  <motion>" + c.levels + "</motion>\n</event>\n" + kTail);
  }
}

// The times are read before the motion levels are fetched, every other element
// after: a library that changes the event in its motion query shows in all
// elements but the start and stop.
TEST_F(EventListTest, StartAndStopAreReadBeforeTheMotionLevels) {
  AddEvent({"id=7", "camera=1", "start=1000", "stop=1003", "path=a.avi", "cause=2", "width=640",
            "height=480", "frames=75", "size=700"});
  AddEvent({"id=8", "camera=2", "start=5000", "stop=5009", "path=b.avi", "cause=3", "width=320",
            "height=240", "frames=9", "size=5", "archived=1"});
  // The preload turns event 7 into event 8 during the motion query. Start and stop stay event 7's
  // 1000 and 1003; every other element is event 8's, such as framecount 9 and archive 1. Event 8
  // itself is on camera 2 and outside the range, so it shows up only through this swap. There is
  // no motion element, because the preload returns 0 levels.
  const ProcessResult result =
      RunCgi({.query = "action=reload_event&camera=1&start=0&stop=2000&interval=1",
              .preload = MOTION_RELOAD_PATH});
  EXPECT_TRUE(result.ExitedWithZero());
  EXPECT_EQ(result.out, std::string(kHead) +
                            "<event>\n"
                            "  <id>8</id>\n"
                            "  <name>b.avi</name>\n"
                            "  <reason>3</reason>\n"
                            "  <start>1000</start>\n"
                            "  <stop>1003</stop>\n"
                            "  <width>320</width>\n"
                            "  <height>240</height>\n"
                            "  <size>5</size>\n"
                            "  <framecount>9</framecount>\n"
                            "  <archive>1</archive>\n"
                            "</event>\n" +
                            kTail);
}

}  // namespace
}  // namespace event_cgi::test
