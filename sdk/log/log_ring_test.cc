// The writer's placement of records in the ring, on logs in a scratch
// folder: records placed, wrapped and dropped byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "log/log_file_test.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::LogWriteEncoded;
using valt::log::SetCurrentMax;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::LogTest;
using valt::log::test::ModeOf;
using valt::log::test::ParseLog;
using valt::log::test::U16;
using valt::test::Exists;
using valt::test::ReadFile;
using valt::test::WriteWholeFile;

// The worked example of the ring: a maximum of 100 and records of 30 bytes.
using LogPlacement = LogTest;

TEST_F(LogPlacement, FollowsTheRingOfAHundredBytesWithRecordsOfThirty) {
  // Each step writes one record and compares the whole file; a 16-byte header plus a 2-byte wrap
  // mark leaves 82 bytes, so at most two records of 30 fit at once.
  SetCurrentMax(100);
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b'), c = FilledRecord(30, 'c'),
                    d = FilledRecord(30, 'd');
  struct Step {
    const std::string& record;
    std::string image;
  };
  // For d the log is wrapped with start 76 and end 46: 30 bytes before the start is not more than
  // 30, the wrap mark at 76 ends the old run, and the room check at 46 passes (46 + 30 + 2 = 78,
  // within 100), so start returns to 16.
  const Step steps[] = {
      {a, Image().Header(16, 46).Put(16, a).bytes()},
      {b, Image().Header(16, 76).Put(16, a).Put(46, b).bytes()},
      // 22 bytes of room: a wrap mark at 76, both older records dropped
      // (30 bytes freed is not more than 30), the record at 16.
      {c, Image().Header(76, 46).Put(16, c).Put(46, b).WrapMark(76).bytes()},
      // The old run is empty: the 52 bytes of room after 46 take it.
      {d, Image().Header(16, 76).Put(16, c).Put(46, d).WrapMark(76).bytes()},
  };
  for (const Step& step : steps) {
    ASSERT_EQ(LogWriteEncoded(path_.c_str(), step.record), 0);
    EXPECT_EQ(ReadFile(path_), step.image);
  }
  // The log this test first creates is left with mode 0600.
  EXPECT_EQ(ModeOf(path_), 0600u);
}

TEST_F(LogPlacement, PlacesEachRecordWhereTheLayoutSays) {
  const std::string r24 = FilledRecord(24, 'n'), r30 = FilledRecord(30, 'n'),
                    r50 = FilledRecord(50, 'n'), r52 = FilledRecord(52, 'n');
  const std::string a30 = FilledRecord(30, 'a'), b30 = FilledRecord(30, 'b');
  const std::string a44 = FilledRecord(44, 'a'), a83 = FilledRecord(83, 'a');
  const std::string p24 = FilledRecord(24, 'p'), q24 = FilledRecord(24, 'q'),
                    r24old = FilledRecord(24, 'r');
  const std::string x40 = FilledRecord(40, 'x'), y40 = FilledRecord(40, 'y'),
                    z40 = FilledRecord(40, 'z');
  // A length field of 5 is below the 24-byte record header, so the placement treats this record as
  // the end of its run.
  std::string damaged = b30;
  damaged.replace(0, 2, U16(5));
  struct Case {
    const char* name;
    int max;
    std::string before;
    const std::string& record;
    int result;
    std::string after;
  };
  // As a worked case, "old records dropped": start 100, end 56, record 50; 44 bytes are free, so
  // x40 is dropped, giving 84 free, which is more than 50, so the start becomes 140 and the end 56
  // + 50 = 106.
  const Case cases[] = {
      {"room exactly the record's length: written at the end", 100,
       Image().Header(16, 46).Put(16, a30).bytes(), r52, 0,
       Image().Header(16, 98).Put(16, a30).Put(46, r52).bytes()},
      {"an end past the maximum less 2 has no room: wrapped", 100,
       Image().Header(16, 99).Put(16, a83).bytes(), r30, 0,
       Image().Header(99, 46).Put(16, a83).Put(16, r30).WrapMark(99).bytes()},
      {"a maximum of 0 has room anywhere", 0, Image().Header(16, 46).Put(16, a30).bytes(), r30, 0,
       Image().Header(16, 76).Put(16, a30).Put(46, r30).bytes()},
      {"linear: dropping every record stops at the wrap mark just written", 100,
       Image().Header(16, 60).Put(16, a44).bytes(), r50, 0,
       Image().Header(16, 66).Put(16, r50).bytes()},
      {"linear: a length below 24 ends the old run", 100,
       Image().Header(16, 76).Put(16, a30).Put(46, damaged).bytes(), r30, 0,
       Image().Header(16, 46).Put(16, r30).Put(46, damaged).WrapMark(76).bytes()},
      {"wrapped: more than the record's length free before the start", 100,
       Image().Header(76, 46).Put(16, a30).Put(46, b30).WrapMark(76).bytes(), r24, 0,
       Image().Header(76, 70).Put(16, a30).Put(46, b30).Put(46, r24).WrapMark(76).bytes()},
      {"wrapped: old records dropped until more than the length is free", 200,
       Image().Header(100, 56).Put(16, z40).Put(100, x40).Put(140, y40).WrapMark(180).bytes(), r50,
       0,
       Image()
           .Header(140, 106)
           .Put(16, z40)
           .Put(100, x40)
           .Put(140, y40)
           .WrapMark(180)
           .Put(56, r50)
           .bytes()},
      {"wrapped: the old run used up, room after the end exactly the length: nothing dropped", 100,
       Image().Header(76, 46).Put(16, a30).WrapMark(76).bytes(), r52, 0,
       Image().Header(16, 98).Put(16, a30).Put(46, r52).bytes()},
      {"wrapped: the old run used up, no room: wrapped again over the newest run", 100,
       Image().Header(90, 88).Put(16, p24).Put(40, q24).Put(64, r24old).WrapMark(90).bytes(), r30,
       0,
       Image()
           .Header(64, 46)
           .Put(16, p24)
           .Put(40, q24)
           .Put(64, r24old)
           .WrapMark(88)
           .WrapMark(90)
           .Put(16, r30)
           .bytes()},
      {"wrapped: dropping every record meets its own wrap mark: fails, start where dropping left "
       "it",
       100, Image().Header(66, 60).Put(16, a44).Put(60, "tail!!").WrapMark(66).bytes(), r50, -1,
       Image().Header(60, 60).Put(16, a44).Put(60, "tail!!").WrapMark(66).WrapMark(60).bytes()},
      {"wrapped: no record at 16 once the old run is used up: fails, nothing moved", 100,
       Image().Header(40, 16).WrapMark(40).bytes(), r30, -1,
       Image().Header(40, 16).WrapMark(40).bytes()},
  };
  // Each case rewrites the whole file first, so no case depends on the file the previous one left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrentMax(c.max);
    // The file is written directly, so its mode is set here as well.
    ASSERT_TRUE(WriteWholeFile(path_, c.before, 0600));
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), c.record), c.result);
    EXPECT_EQ(ReadFile(path_), c.after);
  }
}

TEST_F(LogPlacement, AfterAFailedWrapTheNextRecordStartsTheLogAfresh) {
  SetCurrentMax(100);
  const std::string a = FilledRecord(50, 'a'), b = FilledRecord(44, 'b'), c = FilledRecord(50, 'c'),
                    d = FilledRecord(50, 'd');
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), a), 0);
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), b), 0);
  // After a50 and b44 the header reads start 66 and end 60. Dropping a44 reaches the wrap mark
  // just written at 60, so c fails, and the header is left with start and end both at 60.
  EXPECT_EQ(LogWriteEncoded(path_.c_str(), c), -1);
  // With start equal to end the log counts as linear; 60 + 50 + 2 exceeds 100 and no record lies
  // before the end, so d goes in at 16 as the only record.
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), d), 0);
  std::string why;
  const auto records = ParseLog(ReadFile(path_), &why);
  ASSERT_TRUE(records) << why;
  ASSERT_EQ(records->size(), 1u);
  // A 50-byte filled record carries 50 - 24 = 26 bytes of text.
  EXPECT_EQ((*records)[0].texts[0], std::string(26, 'd'));
}

// A record that cannot fit even an empty log (its length above the maximum
// less 18, or above 65535) is refused, and the log is not even created.
TEST_F(LogPlacement, RefusesARecordThatCannotFitBeforeTouchingTheFile) {
  struct Case {
    int max;
    size_t length;
    int result;
  };
  // The limit is the maximum less 18, the 16-byte header plus one wrap mark: 100 allows 82 but not
  // 83, and 41 leaves only 23. A maximum of 0 or -1 allows the largest 16-bit length, 65535, and
  // 65553 is exactly 65535 + 18.
  const Case cases[] = {
      {100, 82, 0},  {100, 83, -1},  {41, 24, -1},      {42, 24, 0},        {10, 24, -1},
      {0, 65535, 0}, {-1, 65535, 0}, {65553, 65535, 0}, {65552, 65535, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.length));
    std::filesystem::remove(path_);
    SetCurrentMax(c.max);
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), FilledRecord(c.length, 'x')), c.result);
    EXPECT_EQ(Exists(path_), c.result == 0);
  }
  // A text of 65536 bytes alone is more than a 16-bit record length can hold, so even a maximum of
  // 0 refuses it.
  const std::string too_long(65536, 't');
  const std::array<std::string_view, 4> texts = {too_long, "", "", ""};
  SetCurrentMax(0);
  std::filesystem::remove(path_);
  // Level 1 and code 2 go straight to LogWriteRecord, which skips the encoding step and the
  // FilledRecord helper.
  EXPECT_EQ(valt::log::LogWriteRecord(path_.c_str(), 1, 2, texts), -1);
  EXPECT_FALSE(Exists(path_));
}

// Whatever state a run of records leaves, the file reads as a sound log that
// holds a gap-free run of the newest records, the newest last, never larger
// than its maximum.
TEST_F(LogPlacement, KeepsASoundRingThroughAThousandRecords) {
  for (const int max : {100, 301, 1000, 4096}) {
    SCOPED_TRACE(max);
    std::filesystem::remove(path_);
    SetCurrentMax(max);
    // Seeding with the maximum makes every run repeat the same lengths for a given maximum.
    std::mt19937 random(static_cast<unsigned>(max));
    // No record is longer than the room of an empty log, so every one could at least fit alone.
    const size_t longest = std::min<size_t>(static_cast<size_t>(max) - 18, 400);
    std::uniform_int_distribution<size_t> pick(24, longest);
    std::vector<std::string> written;
    for (int i = 0; i < 1000; ++i) {
      const std::string serial = std::to_string(i);
      // The length is raised when the serial would not fit in the text, which happens only while
      // the text is shorter than the serial.
      const size_t length = std::max(pick(random), 24 + serial.size());
      std::string record = FilledRecord(length, 'r');
      // The serial at the start of text 1 makes each record distinct, so a gap or a reordering
      // shows up in the comparison below.
      record.replace(24, serial.size(), serial);
      const int result = LogWriteEncoded(path_.c_str(), record);
      // A failure is possible only for a record longer than half the room.
      if (2 * length <= static_cast<size_t>(max) - 18) {
        ASSERT_EQ(result, 0) << i;
      }
      // Only records whose write succeeded may appear in the log, and their texts are kept in the
      // order they were written.
      if (result == 0) written.push_back(record.substr(24));
      const std::string file = ReadFile(path_);
      ASSERT_LE(file.size(), static_cast<size_t>(max)) << i;
      std::string why;
      const auto records = ParseLog(file, &why);
      ASSERT_TRUE(records) << i << ": " << why;
      ASSERT_LE(records->size(), written.size()) << i;
      // The parsed records must be the newest `records->size()` successful writes, in the same
      // order, ending with the latest.
      const size_t first = written.size() - records->size();
      for (size_t k = 0; k < records->size(); ++k) {
        ASSERT_EQ((*records)[k].texts[0], written[first + k]) << i;
      }
      // A successful write leaves at least its own record, so a drop that emptied the log without
      // placing the new record is caught here.
      if (result == 0) {
        ASSERT_FALSE(records->empty()) << i;
      }
    }
  }
}

}  // namespace
