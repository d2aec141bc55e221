// A record's bytes and the program and user it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log/log_file_test.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"

namespace {

using valt::log::test::Image;
using valt::log::test::LogTest;
using valt::log::test::ParseLog;
using valt::log::test::U16;
using valt::log::test::U32;

using LogRecordBytes = LogTest;

// Checks EncodeRecord's layout byte for byte against words built with U16 and U32, and checks its
// size limit. It then has LogBuildRecord name the program and the user from USERNAME, and reads
// the record back through ParseLog from a log image that holds only that record.
TEST_F(LogRecordBytes, LaysOutLengthsAndTextsLittleEndian) {
  const auto record = valt::log::EncodeRecord(0x0102, 0x11800E02, 0x61626364, "prog", "admin",
                                              {"ftp", "ftp1", " ", " "});
  ASSERT_TRUE(record);
  // 42 is the 24 header bytes plus 18 bytes of names and texts (4+5+3+4+1+1).
  EXPECT_EQ(*record, U16(42) + U16(0x0102) + U32(0x61626364) + U16(4) + U16(5) + U32(0x11800E02) +
                         U16(3) + U16(4) + U16(1) + U16(1) + "progadminftpftp1  ");
  // A text of 65535-24 bytes with empty names fills the largest record that is accepted; one more
  // byte of program name makes the record too long.
  const std::string text(65535 - 24, 't');
  ASSERT_TRUE(valt::log::EncodeRecord(1, 1, 0, "", "", {text, "", "", ""}));
  EXPECT_FALSE(valt::log::EncodeRecord(1, 1, 0, "p", "", {text, "", "", ""}));
}

TEST_F(LogRecordBytes, NamesTheProgramAndTheUserFromTheEnvironment) {
  struct Case {
    std::string env;
    std::string user;
  };
  // Only the exact name "root" becomes "admin". Names are cut to 255 bytes, so the 256-byte value
  // beginning with "root" keeps only "root" and 251 blanks, and is not renamed.
  const Case cases[] = {
      {"alice", "alice"},
      {"root", "admin"},
      {"rooty", "rooty"},
      {"Root", "Root"},
      {"", ""},
      {std::string(300, 'u'), std::string(255, 'u')},
      {"root" + std::string(251, ' ') + "x", "root" + std::string(251, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.substr(0, 10));
    setenv("USERNAME", c.env.c_str(), 1);
    // The record's time must lie between the two clock readings taken around the call.
    const auto before = static_cast<std::uint32_t>(time(nullptr));
    const auto record = valt::log::LogBuildRecord(1, 2, {"", "", "", ""});
    const auto after = static_cast<std::uint32_t>(time(nullptr));
    ASSERT_TRUE(record);
    std::string why;
    const auto parsed =
        ParseLog(Image().Header(16, 16 + record->size()).Put(16, *record).bytes(), &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ((*parsed)[0].program, program_invocation_short_name);
    EXPECT_EQ((*parsed)[0].user, c.user);
    EXPECT_GE((*parsed)[0].time, before);
    EXPECT_LE((*parsed)[0].time, after);
  }
}

}  // namespace
