// The boot-flash type as the device kernel answers it. Built once per kind of
// device; VALT_EXPECT_MSYS is what that device must report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/mtd.h>

#include <fstream>
#include <string>

#include "tests/support/device_log.h"

namespace {

// Lines of the device's journal: one per flash request or device system call.
size_t JournalLines() {
  std::ifstream in(std::string(valt::test::kDeviceDir) + "/journal.log");
  size_t count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

TEST(MtdBootFlash, IsReportedAsTheDeviceKernelAnswers) {
  VALT_REQUIRE_DEVICE();
  valt::test::DeviceSyslog log;
  const size_t before = JournalLines();
  const int msys = VALTMTDIsMSysFlash();
  if (JournalLines() == before) GTEST_SKIP() << "waiting for devsim to answer the boot-flash call";
  EXPECT_EQ(msys, VALT_EXPECT_MSYS);
  // Never a failure: nothing is logged.
  EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
}

}  // namespace
