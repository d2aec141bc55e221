// Runs inside a simulated device: it writes the device's "/dev/console" and
// system log, which devsim collects under "/dev/.devsim".
#include <gtest/gtest.h>
#include <valt/error.h>

#include <string>
#include <vector>

#include "tests/support/device_console.h"
#include "tests/support/device_log.h"

namespace {

// The frames VLIBErrorBacktracePrint shows, one per line.
std::string PrintedFrames() {
  testing::internal::CaptureStdout();
  VLIBErrorBacktracePrint();
  return testing::internal::GetCapturedStdout();
}

TEST(ErrorBacktraceDump, WritesEveryFrameToTheConsole) {
  VALT_REQUIRE_DEVICE();
  const std::string before = valt::test::SettledConsole();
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
  for (size_t end; (end = frames.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.push_back("user.err " + frames.substr(start, end - start));
  }
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(syslog.Messages(), expected);
}

TEST(ErrorBacktraceDump, WritesNothingAfterTheFramesAreFreed) {
  VALT_REQUIRE_DEVICE();
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  VLIBErrorBacktraceFree();
  valt::test::DeviceSyslog syslog;
  const std::string before = valt::test::SettledConsole();
  VLIBErrorBacktraceDump();
  EXPECT_EQ(valt::test::SettledConsole(), before);
  EXPECT_TRUE(syslog.Messages().empty());
}

}  // namespace
