// Runs inside a simulated device: it writes the device's "/dev/console" and
// system log, which devsim collects under "/dev/.devsim".
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>
#include <valt/error.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/device_console.h"
#include "tests/support/device_log.h"

namespace {

// The frames VLIBErrorBacktracePrint shows, one per line.
std::string PrintedFrames() {
  // Returns what the print wrote to stdout, used as the expected frames for the dump.
  testing::internal::CaptureStdout();
  VLIBErrorBacktracePrint();
  return testing::internal::GetCapturedStdout();
}

TEST(ErrorBacktraceDump, WritesEveryFrameToTheConsole) {
  VALT_REQUIRE_DEVICE();
  // The console's contents before the dump; the dump must add exactly the printed frames after
  // them.
  const std::string before = valt::test::SettledConsole();
  // Setting an error gives the backtrace that both the print and the dump show; the check for a
  // non-empty print keeps the comparison from passing on no frames.
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  const std::string frames = PrintedFrames();
  ASSERT_FALSE(frames.empty());
  VLIBErrorBacktraceDump();
  EXPECT_EQ(valt::test::SettledConsole(), before + frames);
}

TEST(ErrorBacktraceDump, SendsEveryFrameToTheSystemLogAtErr) {
  VALT_REQUIRE_DEVICE();
  valt::test::DeviceSyslog syslog;
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  const std::string frames = PrintedFrames();
  VLIBErrorBacktraceDump();
  std::vector<std::string> expected;
  size_t start = 0;
  // Splits the printed text at each line feed into one expected message per frame with the
  // error-level prefix; text after the last line feed is not counted.
  for (size_t end; (end = frames.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.push_back("user.err " + frames.substr(start, end - start));
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(syslog.Messages(), expected);
}

TEST(ErrorBacktraceDump, WritesNothingAfterTheFramesAreFreed) {
  VALT_REQUIRE_DEVICE();
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  // Once the frames are freed, the dump writes nothing to either the console or the log.
  VLIBErrorBacktraceFree();
  valt::test::DeviceSyslog syslog;
  const std::string before = valt::test::SettledConsole();
  VLIBErrorBacktraceDump();
  EXPECT_EQ(valt::test::SettledConsole(), before);
  EXPECT_TRUE(syslog.Messages().empty());
}

TEST(ErrorBacktraceDump, NeverCreatesAMissingConsoleAndStillLogs) {
  VALT_REQUIRE_DEVICE();
  // The device's console is moved away for this test and back after it.
  ASSERT_EQ(rename("/dev/console", "/dev/console.away"), 0);
  // The destructor renames the console back even when an assertion below leaves the test early.
  struct Restore {
    ~Restore() { rename("/dev/console.away", "/dev/console"); }
  } restore;
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  const std::string frames = PrintedFrames();
  ASSERT_FALSE(frames.empty());
  valt::test::DeviceSyslog syslog;
  VLIBErrorBacktraceDump();
  // The dump must not create the missing console, yet still logs one message per printed line.
  EXPECT_NE(access("/dev/console", F_OK), 0);
  EXPECT_EQ(syslog.Messages().size(),
            static_cast<size_t>(std::count(frames.begin(), frames.end(), '\n')));
}

}  // namespace
