#include <gtest/gtest.h>
#include <valt/error.h>

#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The state lives for the process, so the order of events matters: one test
// walks through its life from a fresh start.
TEST(ErrorState, HoldsTheLastFailureUntilTheNextOne) {
  EXPECT_EQ(VLIBErrorGet(), 0);
  EXPECT_EQ(VLIBErrorFileGet(), nullptr);
  EXPECT_EQ(VLIBErrorLineGet(), 0);

  VLIBErrorSetEx(ERR_NOT_FOUND, "file_get_key_value", 42);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  EXPECT_STREQ(VLIBErrorFileGet(), "file_get_key_value");
  EXPECT_EQ(VLIBErrorLineGet(), 42);

  // Calls that succeed leave the last failure as it was.
  valt::test::TempDir dir;
  const std::string log = dir.Path("valtupdate.log");
  EXPECT_EQ(VLIBErrorLogSet(log.c_str(), "line"), 0);
  EXPECT_EQ(VLIBErrorLogClear(log.c_str()), 0);
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);
  EXPECT_STREQ(VLIBErrorFileGet(), "file_get_key_value");
  EXPECT_EQ(VLIBErrorLineGet(), 42);

  // A set without a place forgets the place of the one before.
  VLIBErrorSet(ERR_READ_FAILED);
  EXPECT_EQ(VLIBErrorGet(), ERR_READ_FAILED);
  EXPECT_EQ(VLIBErrorFileGet(), nullptr);
  EXPECT_EQ(VLIBErrorLineGet(), 0);
}

TEST(ErrorState, UnitIsKeptAsGivenNotCopied) {
  static const char kUnit[] = "string_sep";
  VLIBErrorSetEx(ERR_BAD_PARAMETER, kUnit, 7);
  EXPECT_EQ(VLIBErrorFileGet(), kUnit);
}

TEST(ErrorState, EachSetReplacesTheCapture) {
  // Run under ASan: a capture freed twice, or one leaked per set, shows here.
  for (int i = 0; i < 100; ++i) VLIBErrorSetEx(ERR_OUT_OF_MEMORY, "t", i);
  VLIBErrorBacktraceFree();
  VLIBErrorBacktraceFree();
  VLIBErrorSet(ERR_OUT_OF_MEMORY);
  EXPECT_EQ(VLIBErrorGet(), ERR_OUT_OF_MEMORY);
}

TEST(ErrorState, PrintWritesOneLinePerFrameAndNothingAfterFree) {
  VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
  testing::internal::CaptureStdout();
  VLIBErrorBacktracePrint();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), '\n');

  VLIBErrorBacktraceFree();
  testing::internal::CaptureStdout();
  VLIBErrorBacktracePrint();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(VLIBErrorGet(), ERR_NOT_FOUND);  // code, unit and line stay valid
  EXPECT_STREQ(VLIBErrorFileGet(), "t");
}

TEST(ErrorState, AClearedStateKeepsNoStack) {
  for (const bool with_place : {false, true}) {
    SCOPED_TRACE(with_place);
    VLIBErrorSetEx(ERR_NOT_FOUND, "t", 1);
    if (with_place) {
      VLIBErrorSetEx(0, "t", 2);
    } else {
      VLIBErrorSet(0);
    }
    EXPECT_EQ(VLIBErrorGet(), 0);
    testing::internal::CaptureStdout();
    VLIBErrorBacktracePrint();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

}  // namespace
