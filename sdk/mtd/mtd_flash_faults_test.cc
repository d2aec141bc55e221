// The MTD unit on a flash that fails: the first erase of "/dev/mtd4" and the
// first read of the FIS directory "/dev/mtd7" end with EIO.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <valt/mtd.h>

#include "tests/support/device_log.h"

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;

TEST(MtdFlashFaults, AFailingEraseIsLogged) {
  VALT_REQUIRE_DEVICE();
  DeviceSyslog log;
  EXPECT_EQ(VALTMTDErasePartition("/dev/mtd4"), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(MatchesRegex(ErrLine("Could not erase MTD device: /dev/mtd4, errno = 5"))));
  EXPECT_EQ(VALTMTDErasePartition("/dev/mtd4"), 0);
}

TEST(MtdFlashFaults, AFailingDirectoryReadIsLogged) {
  VALT_REQUIRE_DEVICE();
  DeviceSyslog log;
  int used = -1;
  EXPECT_EQ(VALTMTDGetPartitionInfo("/dev/mtd7", nullptr, 0, &used), -1);
  EXPECT_THAT(
      log.Messages(),
      ElementsAre(MatchesRegex(ErrLine("VALTMTDGetPartitionInfo({line}): failed to read from "
                                       "/dev/mtd7(errno = 5)"))));
  EXPECT_EQ(VALTMTDGetPartitionInfo("/dev/mtd7", nullptr, 0, &used), 8);
}

}  // namespace
