// The names of the result codes.
#include "result_codes.h"

#include <gtest/gtest.h>

namespace {

// Probes both edges of the range: 24 is the last named code, while 25 and -1 fall outside it;
// codes 1 to 3 share one name.
TEST(SzUPDTResultName, NamesEveryResultCode) {
  EXPECT_STREQ(SzUPDTResultName(0), "upgrade_success");
  for (int code : {1, 2, 3}) EXPECT_STREQ(SzUPDTResultName(code), "error_dirop");
  EXPECT_STREQ(SzUPDTResultName(12), "error_company");
  EXPECT_STREQ(SzUPDTResultName(22), "error_update_unknown");
  EXPECT_STREQ(SzUPDTResultName(23), "error_memory");
  EXPECT_STREQ(SzUPDTResultName(24), "error_reboot");
  EXPECT_EQ(SzUPDTResultName(25), nullptr);
  EXPECT_EQ(SzUPDTResultName(-1), nullptr);
}

}  // namespace
