// The log's header, on logs in a scratch folder: a damaged one repaired.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/log_file_test.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::LogWriteEncoded;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::LogTest;
using valt::log::test::ModeOf;
using valt::test::ReadFile;
using valt::test::WriteWholeFile;

using LogHeader = LogTest;

// A header that cannot be used is replaced: "VALT" at 0 (the reserved word
// never written), start and end 16, and the record goes to 16.
TEST_F(LogHeader, RepairsADamagedHeaderAndWritesAtSixteen) {
  // Every expected image has Header(16, 46), because this record takes bytes 16 to 45 (16 + 30 =
  // 46).
  const std::string r = FilledRecord(30, 'n');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Bytes past the new record survive the repair. For example, a 56-byte file whose end word is
  // 500 keeps its last 10 'g' bytes from 46 on.
  const Case cases[] = {
      {"a new file", "", Image().Header(16, 46).Put(16, r).bytes()},
      {"an empty file", "", Image().Header(16, 46).Put(16, r).bytes()},
      {"no magic", "XXXXrsvd" + std::string(40, 'g'),
       Image()
           .Put(0, "XXXXrsvd" + std::string(40, 'g'))
           .Header(16, 46)
           .Put(4, "rsvd")
           .Put(16, r)
           .bytes()},
      {"too short for the offsets", "VALTrsvd1234",
       Image().Header(16, 46).Put(4, "rsvd").Put(16, r).bytes()},
      {"an unreadable start", Image().Header(0xFFFFFFFF, 16).bytes(),
       Image().Header(16, 46).Put(16, r).bytes()},
      {"a start inside the header", Image().Header(8, 16).Put(16, std::string(40, 'g')).bytes(),
       Image().Header(16, 46).Put(16, r).Put(46, std::string(10, 'g')).bytes()},
      {"an end past the file", Image().Header(16, 500).Put(16, std::string(40, 'g')).bytes(),
       Image().Header(16, 46).Put(16, r).Put(46, std::string(10, 'g')).bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    // Only "a new file" starts with no file at all, so the writer must create it. "An empty file"
    // hands it a file of zero bytes.
    if (std::string_view(c.name) != "a new file") {
      ASSERT_TRUE(WriteWholeFile(path_, c.before));
    }
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), r), 0);
    EXPECT_EQ(ReadFile(path_), c.after);
    // The 0600 mode is checked in each case, including the file the writer created itself.
    EXPECT_EQ(ModeOf(path_), 0600u);
  }
}

}  // namespace
