// Runs without the device's converters where ICU looks for them: an open
// fails, is recorded, and is tried again by the next call.
#include <gtest/gtest.h>
#include <unicode/putil.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/unicode.h>

#include <string>

#include "tests/support/little_memory.h"

namespace {

TEST(UnicodeConvertor, AnICUDataPathTheMemoryCannotLengthenIsRefused) {
  // The device's folder is added behind a data path longer than the child may
  // allocate: the open fails for lack of memory, and no exception leaves the
  // C function.
  if (!valt::test::kNewThrowsWhenMemoryRunsOut) GTEST_SKIP() << "operator new cannot fail here";
  const std::string saved = u_getDataDirectory();
  u_setDataDirectory(std::string(size_t{80} << 20, 'e').c_str());
  const int status = valt::test::WithLittleMemory([] {
    VLIBErrorSet(0);
    const UConverter* converter = VLIBUnicodeOpenConvertor(1);
    return converter == nullptr && VLIBErrorGet() == ERR_OUT_OF_MEMORY ? 0 : 1;
  });
  u_setDataDirectory(saved.c_str());
  EXPECT_EQ(status, 0);
}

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
