/*
 * Checks SyslogLine against a table of datagrams: valid and out-of-range priorities, present and
 * malformed time stamps, trailing and inner newlines, and text after an embedded NUL.
 */
#include "devsim/run/syslog_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SyslogLine, NamesThePriorityAndKeepsTheTextOnOneLine) {
  struct Case {
    std::string datagram;
    const char* line;
  };
  // The last datagram is built with an explicit length of 7 so the string keeps the NUL and the
  // 'b' after it.
  const Case cases[] = {
      {"<11>Dec 12 14:00:00 updater: fail to open /dev/mtd7\n",
       "user.err updater: fail to open /dev/mtd7\n"},
      {"<0>Jan  1 00:00:00 k: boot", "kern.emerg k: boot\n"},
      {"<191>Jan  1 00:00:00 x: last", "local7.debug x: last\n"},
      {"<30>no stamp here", "daemon.info no stamp here\n"},
      {"<11>Dec 12 14:00:00 a: one\ntwo\n\n", "user.err a: one\\ntwo\n"},
      {"no priority", "user.notice no priority\n"},
      {"<192>too high", "user.notice <192>too high\n"},
      {"<1x>bad", "user.notice <1x>bad\n"},
      {"<>empty", "user.notice <>empty\n"},
      {"<11>", "user.err \n"},
      {"<11>Dec 12 14:00:0 short stamp", "user.err Dec 12 14:00:0 short stamp\n"},
      {std::string("<14>a\0b", 7), "user.info a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datagram);
    EXPECT_EQ(devsim::SyslogLine(c.datagram), c.line);
  }
}

}  // namespace
