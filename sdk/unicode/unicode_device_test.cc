// Runs inside a fresh simulated device, which holds the converters where the
// device image installs them ("/usr/valt/share/icu"): the SDK finds them there
// by itself, as device programs do, without the test programs' pointer to
// this build.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/unicode.h>

#include "tests/support/device_log.h"

namespace {

TEST(UnicodeOnTheDevice, OpensEveryConverterFromTheDevicesFolder) {
  VALT_REQUIRE_DEVICE();
  for (int index = 0; index < VLIB_UNICODE_CP_COUNT; ++index) {
    SCOPED_TRACE(index);
    VLIBErrorSet(0);
    EXPECT_NE(VLIBUnicodeOpenConvertor(index), nullptr);
    EXPECT_EQ(VLIBErrorGet(), 0);
  }
  char dst[16];
  EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(7, "\xE6\x97\xA5\xE6\x9C\xAC", dst, sizeof dst), 4);
  EXPECT_STREQ(dst, "\x93\xFA\x96\x7B");  // 日本 in Shift-JIS
}

}  // namespace
