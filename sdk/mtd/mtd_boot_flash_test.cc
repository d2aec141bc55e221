// The boot-flash type as the device kernel answers it. Built once per kind of
// device; VALT_EXPECT_MSYS is what that device must report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/mtd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/device_log.h"

namespace {

// The device's journal: one line per flash request or device system call.
std::vector<std::string> JournalLines() {
  std::ifstream in(std::string(valt::test::kDeviceDir) + "/journal.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(MtdBootFlash, IsReportedAsTheDeviceKernelAnswers) {
  VALT_REQUIRE_DEVICE();
  valt::test::DeviceSyslog log;
  const size_t before = JournalLines().size();
  EXPECT_EQ(VALTMTDIsMSysFlash(), VALT_EXPECT_MSYS);
  // The question reached the device kernel, once.
  const std::vector<std::string> journal = JournalLines();
  ASSERT_EQ(journal.size(), before + 1);
  EXPECT_THAT(journal.back(), ::testing::StartsWith("0x900191 - "));
  // Never a failure: nothing is logged.
  EXPECT_THAT(log.Messages(), ::testing::IsEmpty());
}

}  // namespace
