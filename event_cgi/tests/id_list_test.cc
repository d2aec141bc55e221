#include "event_cgi/id_list.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

namespace event_cgi {
namespace {

TEST(SplitIdList, EveryBlankEndsAnIdAndEmptyOrOddTokensReadAsZero) {
  struct Case {
    const char* text;
    std::list<int> ids;
  };
  const Case cases[] = {
      {"7 12", {7, 12}},
      {"7 12 ", {7, 12, 0}},  // a trailing blank ends one more, empty id
      {"", {0}},              // a missing id
      {" 7", {0, 7}},         // a leading blank
      {"7  12", {7, 0, 12}},  // two blanks
      {" ", {0, 0}},          // a lone blank: two empty ids
      {"7 7", {7, 7}},        // duplicates stay
      {"-3 +4x x5 12abc", {-3, 4, 0, 12}},
      {"7\t12\n", {7}},  // only the blank separates
      {"\t5", {5}},      // leading white space is skipped
      // Beyond the device's 32-bit long: the nearest end, as its strtol reads.
      {"4294967303", {2147483647}},
      {"2147483648 -2147483649", {2147483647, -2147483647 - 1}},
      {"99999999999999999999", {2147483647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(SplitIdList(c.text), c.ids);
  }
}

}  // namespace
}  // namespace event_cgi
