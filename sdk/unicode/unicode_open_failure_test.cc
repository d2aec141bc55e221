// Runs without the device's converters where ICU looks for them: an open
// fails, is recorded, and is tried again by the next call.
#include <gtest/gtest.h>
#include <unicode/putil.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/unicode.h>

namespace {

TEST(UnicodeConvertor, AFailedOpenIsRecordedAndTriedAgain) {
  if (access("/usr/valt/share/icu", F_OK) == 0) {
    GTEST_SKIP() << "this machine has the device's converter folder";
  }
  VLIBErrorSet(0);
  EXPECT_EQ(VLIBUnicodeOpenConvertor(1), nullptr);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(VLIBErrorFileGet(), "unicode_open_convertor");
  VLIBErrorSet(0);
  char dst[8] = "x";
  EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(1, "a", dst, sizeof dst), -1);
  EXPECT_EQ(VLIBErrorGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(dst, "x");
  // Converters that ICU has built in need no file.
  EXPECT_NE(VLIBUnicodeOpenConvertor(VLIB_UNICODE_CP_UTF16), nullptr);

  // Once the converter is where ICU looks, the next call opens it.
  u_setDataDirectory(VALT_BUILD_ICU_DATA_DIR);
  VLIBErrorSet(0);
  EXPECT_NE(VLIBUnicodeOpenConvertor(1), nullptr);
  EXPECT_EQ(VLIBUnicodeStrUTF8ToCP(1, "\xC3\x84", dst, sizeof dst), 1);
  EXPECT_STREQ(dst, "\x8E");
  EXPECT_EQ(VLIBErrorGet(), 0);
}

}  // namespace
