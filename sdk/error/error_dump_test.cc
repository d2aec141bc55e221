// Runs inside a simulated device: it writes the device's "/dev/console".
#include <string>

#include <gtest/gtest.h>

#include <valt/error.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(ErrorBacktraceDump, WritesEveryFrameToTheConsole) {
  const std::string before = valt::test::ReadFile("/dev/console");
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  testing::internal::CaptureStdout();
  VLIBErrorBacktracePrint();
  const std::string frames = testing::internal::GetCapturedStdout();
  VLIBErrorBacktraceDump();
  EXPECT_EQ(valt::test::ReadFile("/dev/console"), before + frames);
}

TEST(ErrorBacktraceDump, WritesNothingAfterTheFramesAreFreed) {
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  VLIBErrorBacktraceFree();
  const std::string before = valt::test::ReadFile("/dev/console");
  VLIBErrorBacktraceDump();
  EXPECT_EQ(valt::test::ReadFile("/dev/console"), before);
}

}  // namespace
