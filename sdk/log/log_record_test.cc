// The writer's and the trimming's steps on log files in a scratch folder:
// records placed, wrapped, dropped and copied byte for byte, damaged headers,
// and the lock that writers and trimming share.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/file.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::LogCopyNewest;
using valt::log::LogWriteEncoded;
using valt::log::SetCurrentMax;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::ParsedRecord;
using valt::log::test::ParseLog;
using valt::log::test::U16;
using valt::log::test::U32;
using valt::test::Exists;
using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::TempDir;
using valt::test::WriteWholeFile;

// Unit tests never look a user up: that would touch the host's lock files.
class LogTest : public ::testing::Test {
 protected:
  // USERNAME is set to a fixed name so every record built here names the same user. The maximum is
  // reset because it is shared state that most tests change.
  void SetUp() override {
    setenv("USERNAME", "tester", 1);
    SetCurrentMax(65536);
  }
  // Puts the maximum back so a test that changes it cannot affect the tests that run after it.
  void TearDown() override { SetCurrentMax(65536); }

  TempDir dir_;
  // This is valid because dir_ is declared before path_, so the folder exists when the path is
  // built from it.
  const std::string path_ = dir_.Path("test.log");
};

// EXPECT is used rather than ASSERT because a function that returns a value cannot use ASSERT. A
// failed stat still returns bits, from the zeroed struct.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // Keeps the permission bits together with the setuid, setgid and sticky bits, so 0600 matches
  // only a file with none of the others set.
  return st.st_mode & 07777;
}

// The worked example of the ring: a maximum of 100 and records of 30 bytes.
using LogPlacement = LogTest;

// With a maximum of 100, room after the end is 100 less 2 less the end. After a and b the end is
// 76, so there are 22 bytes of room, which is short of 30 and forces the wrap traced below.
TEST_F(LogPlacement, FollowsTheRingOfAHundredBytesWithRecordsOfThirty) {
  SetCurrentMax(100);
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b'), c = FilledRecord(30, 'c'),
                    d = FilledRecord(30, 'd');
  struct Step {
    const std::string& record;
    std::string image;
  };
  // Each step holds the full expected file. Bytes of dropped records stay in place until they are
  // overwritten, which is why b still shows at 46 after the wrap.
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
  // The log is created readable and writable by its owner only.
  EXPECT_EQ(ModeOf(path_), 0600u);
}

// Room is counted as the maximum less 2 less the end. In the first case, 100 - 2 - 46 = 52, which
// exactly fits r52. In the dropping case, start 100 and end 56 leave 44 bytes, not more than 50.
// Dropping x, which is 40 bytes, moves the start to 140 and leaves 84, so r50 goes to 56.
TEST_F(LogPlacement, PlacesEachRecordWhereTheLayoutSays) {
  const std::string r24 = FilledRecord(24, 'n'), r30 = FilledRecord(30, 'n'),
                    r50 = FilledRecord(50, 'n'), r52 = FilledRecord(52, 'n');
  const std::string a30 = FilledRecord(30, 'a'), b30 = FilledRecord(30, 'b');
  const std::string a44 = FilledRecord(44, 'a'), a83 = FilledRecord(83, 'a');
  const std::string p24 = FilledRecord(24, 'p'), q24 = FilledRecord(24, 'q'),
                    r24old = FilledRecord(24, 'r');
  const std::string x40 = FilledRecord(40, 'x'), y40 = FilledRecord(40, 'y'),
                    z40 = FilledRecord(40, 'z');
  std::string damaged = b30;
  // A first length field of 5, which is under 24, makes this record unreadable as a record. The
  // linear case uses it to end the old run.
  damaged.replace(0, 2, U16(5));
  struct Case {
    const char* name;
    int max;
    std::string before;
    const std::string& record;
    int result;
    std::string after;
  };
  // In the wrap-again case, end 88 leaves only 10 bytes. A wrap mark goes at 88. Dropping p frees
  // 24, which is not more than 30; dropping q as well frees 48. The start lands on r24old at 64
  // and the record goes to 16.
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrentMax(c.max);
    // Each case starts from its own file contents, so no state carries over between cases.
    ASSERT_TRUE(WriteWholeFile(path_, c.before, 0600));
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), c.record), c.result);
    EXPECT_EQ(ReadFile(path_), c.after);
  }
}

// After a (16 to 66) and b, b wraps to 16 with end 60 and start 66. This is the table's state in
// which dropping meets its own wrap mark, so c fails.
TEST_F(LogPlacement, AfterAFailedWrapTheNextRecordStartsTheLogAfresh) {
  SetCurrentMax(100);
  const std::string a = FilledRecord(50, 'a'), b = FilledRecord(44, 'b'), c = FilledRecord(50, 'c'),
                    d = FilledRecord(50, 'd');
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), a), 0);
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), b), 0);
  EXPECT_EQ(LogWriteEncoded(path_.c_str(), c), -1);
  // d must succeed from the header that the failed write of c left behind.
  ASSERT_EQ(LogWriteEncoded(path_.c_str(), d), 0);
  std::string why;
  const auto records = ParseLog(ReadFile(path_), &why);
  ASSERT_TRUE(records) << why;
  ASSERT_EQ(records->size(), 1u);
  // texts[0] is the record less its 24-byte head, so a 50-byte record carries 26 bytes.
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
  // The limit is the maximum less 18: 100 allows 82 and 42 allows 24. A maximum of 0 or -1 sets no
  // limit, so only 65535 applies. 65553 less 18 is exactly 65535.
  const Case cases[] = {
      {100, 82, 0},  {100, 83, -1},  {41, 24, -1},      {42, 24, 0},        {10, 24, -1},
      {0, 65535, 0}, {-1, 65535, 0}, {65553, 65535, 0}, {65552, 65535, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.length));
    std::filesystem::remove(path_);
    SetCurrentMax(c.max);
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), FilledRecord(c.length, 'x')), c.result);
    // A refused record leaves no file behind, because each case removes the file first.
    EXPECT_EQ(Exists(path_), c.result == 0);
  }
  // A single text of 65536 bytes is already past the 65535 limit before the head is added, so
  // LogWriteRecord refuses it and creates no file.
  const std::string too_long(65536, 't');
  const std::array<std::string_view, 4> texts = {too_long, "", "", ""};
  SetCurrentMax(0);
  std::filesystem::remove(path_);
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
    // Seeding the generator with the maximum makes each run repeat the same lengths.
    std::mt19937 random(static_cast<unsigned>(max));
    // Lengths never exceed what an empty log of this maximum accepts. They are also capped at 400,
    // so larger maximums still wrap many times.
    const size_t longest = std::min<size_t>(static_cast<size_t>(max) - 18, 400);
    std::uniform_int_distribution<size_t> pick(24, longest);
    std::vector<std::string> written;
    for (int i = 0; i < 1000; ++i) {
      const std::string serial = std::to_string(i);
      // The serial must fit after the 24-byte head, so short picks are raised to 24 plus its
      // digits.
      const size_t length = std::max(pick(random), 24 + serial.size());
      std::string record = FilledRecord(length, 'r');
      record.replace(24, serial.size(), serial);
      const int result = LogWriteEncoded(path_.c_str(), record);
      // A failure is possible only for a record longer than half the room.
      if (2 * length <= static_cast<size_t>(max) - 18) {
        ASSERT_EQ(result, 0) << i;
      }
      // Only written records are expected back, and each is compared by the text after its head.
      if (result == 0) written.push_back(record.substr(24));
      const std::string file = ReadFile(path_);
      ASSERT_LE(file.size(), static_cast<size_t>(max)) << i;
      std::string why;
      const auto records = ParseLog(file, &why);
      ASSERT_TRUE(records) << i << ": " << why;
      ASSERT_LE(records->size(), written.size()) << i;
      // The parsed records must be the last ones written, in order. A failed write may have
      // dropped older records, but it never leaves a gap.
      const size_t first = written.size() - records->size();
      for (size_t k = 0; k < records->size(); ++k) {
        ASSERT_EQ((*records)[k].texts[0], written[first + k]) << i;
      }
      if (result == 0) {
        ASSERT_FALSE(records->empty()) << i;
      }
    }
  }
}

using LogHeader = LogTest;

// A header that cannot be used is replaced: "VALT" at 0 (the reserved word
// never written), start and end 16, and the record goes to 16.
TEST_F(LogHeader, RepairsADamagedHeaderAndWritesAtSixteen) {
  // Each case checks the exact bytes. The magic and offsets are rewritten, the reserved word at 4
  // and any bytes past the new end survive, and the record lands at 16.
  const std::string r = FilledRecord(30, 'n');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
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
    // The new-file case starts with no file at all. The empty case writes a zero-length file
    // first, and both must end the same way.
    if (std::string_view(c.name) != "a new file") {
      ASSERT_TRUE(WriteWholeFile(path_, c.before));
    }
    EXPECT_EQ(LogWriteEncoded(path_.c_str(), r), 0);
    EXPECT_EQ(ReadFile(path_), c.after);
    // The mode is 0600 even for a file that WriteWholeFile created before the write.
    EXPECT_EQ(ModeOf(path_), 0600u);
  }
}

using LogRecordBytes = LogTest;

// The head is 24 bytes: total length, the first argument, the third argument as U32, the program
// and user lengths, the second argument as U32, and four text lengths. The texts follow in order.
// In the example, 24 plus 4+5+3+4+1+1 gives 42.
TEST_F(LogRecordBytes, LaysOutLengthsAndTextsLittleEndian) {
  const auto record = valt::log::EncodeRecord(0x0102, 0x11800E02, 0x61626364, "prog", "admin",
                                              {"ftp", "ftp1", " ", " "});
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, U16(42) + U16(0x0102) + U32(0x61626364) + U16(4) + U16(5) + U32(0x11800E02) +
                         U16(3) + U16(4) + U16(1) + U16(1) + "progadminftpftp1  ");
  const std::string text(65535 - 24, 't');
  // Empty program and user with a 65511-byte text total exactly 65535. One more byte of program
  // name goes past it, so that call fails.
  ASSERT_TRUE(valt::log::EncodeRecord(1, 1, 0, "", "", {text, "", "", ""}));
  EXPECT_FALSE(valt::log::EncodeRecord(1, 1, 0, "p", "", {text, "", "", ""}));
}

TEST_F(LogRecordBytes, NamesTheProgramAndTheUserFromTheEnvironment) {
  struct Case {
    std::string env;
    std::string user;
  };
  // Only the exact name "root" becomes "admin". Names longer than 255 are cut to 255. The last
  // case cuts to "root" plus spaces and is not renamed, so the comparison sees the whole name.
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
    const auto before = static_cast<std::uint32_t>(time(nullptr));
    const auto record = valt::log::LogBuildRecord(1, 2, {"", "", "", ""});
    const auto after = static_cast<std::uint32_t>(time(nullptr));
    ASSERT_TRUE(record);
    std::string why;
    // The record is wrapped in a one-record log so ParseLog can read its fields back.
    const auto parsed =
        ParseLog(Image().Header(16, 16 + record->size()).Put(16, *record).bytes(), &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ((*parsed)[0].program, program_invocation_short_name);
    EXPECT_EQ((*parsed)[0].user, c.user);
    // The record's time must fall between the two clock reads around the build.
    EXPECT_GE((*parsed)[0].time, before);
    EXPECT_LE((*parsed)[0].time, after);
  }
}

using LogTrim = LogTest;

// Each case writes a 0644 file that is over its maximum. The result is a linear log from 16
// holding the newest records that fit, oldest first. In the first case, 106 bytes against 80
// leaves an excess of 26, and dropping a, at 30 bytes, leaves b and c in 76 bytes.
TEST_F(LogTrim, CopiesTheNewestRecordsThatFitIntoAFreshLinearLog) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b'), c = FilledRecord(30, 'c');
  const std::string big = FilledRecord(300, 'B'), huge = FilledRecord(1000, 'H');
  const std::string x = FilledRecord(40, 'x'), y = FilledRecord(40, 'y'), z = FilledRecord(40, 'z');
  struct Case {
    const char* name;
    std::string before;
    int max;
    std::string after;
  };
  // In the wrapped cases, the old run from the start up to the wrap mark is older than the run
  // from 16 to the end. With a maximum of 0, nothing fits here, unlike the writer, where 0 sets no
  // limit.
  const Case cases[] = {
      {"linear: the oldest record dropped",
       Image().Header(16, 106).Put(16, a).Put(46, b).Put(76, c).bytes(), 80,
       Image().Header(16, 76).Put(16, b).Put(46, c).bytes()},
      // The excess is the file's size less the maximum: bytes before the
      // start count too.
      {"linear, not starting at 16",
       Image().Header(46, 106).Put(16, a).Put(46, b).Put(76, c).bytes(), 100,
       Image().Header(16, 46).Put(16, c).bytes()},
      {"wrapped: old run then newest, oldest first",
       Image().Header(100, 56).Put(16, z).Put(100, x).Put(140, y).WrapMark(180).bytes(), 150,
       Image().Header(16, 96).Put(16, y).Put(56, z).bytes()},
      {"wrapped: the old run dropped through the wrap mark",
       Image().Header(100, 86).Put(16, z).Put(56, a).Put(100, x).WrapMark(140).bytes(), 90,
       Image().Header(16, 46).Put(16, a).bytes()},
      {"records over 255 bytes copied, wrapped",
       Image().Header(1000, 316).Put(16, big).Put(1000, a).Put(1030, huge).WrapMark(2030).bytes(),
       2002, Image().Header(16, 1316).Put(16, huge).Put(1016, big).bytes()},
      {"records over 255 bytes copied, linear",
       Image().Header(16, 1376).Put(16, a).Put(46, huge).Put(1046, big).Put(1346, b).bytes(), 1350,
       Image().Header(16, 1346).Put(16, huge).Put(1016, big).Put(1316, b).bytes()},
      {"nothing fits: the bare header", Image().Header(16, 76).Put(16, a).Put(46, b).bytes(), 0,
       Image().Header(16, 16).bytes()},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(WriteWholeFile(path_, t.before, 0644));
    EXPECT_EQ(LogCopyNewest(t.max, path_.c_str()), 0);
    EXPECT_EQ(ReadFile(path_), t.after);
    // The copy replaces the log, so the mode becomes 0600 and no temporary file is left in the
    // folder.
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ListDir(dir_.path()), "test.log");
  }
}

// Each case checks that nothing moved: the same inode, the same bytes, and no extra file. The
// first case is exactly at its maximum of 46. The other two have offsets that cannot be used, and
// they return -1.
TEST_F(LogTrim, LeavesAFileThatIsSmallEnoughOrUnreadableAsItWas) {
  struct Case {
    const char* name;
    std::string before;
    int max;
    int result;
  };
  const Case cases[] = {
      {"small enough", Image().Header(16, 46).Put(16, FilledRecord(30, 'a')).bytes(), 46, 0},
      {"offsets unreadable", "VALTrsvd" + std::string(100, 'g'), 50, -1},
      {"offsets past the file", Image().Header(16, 4000).Put(16, std::string(100, 'g')).bytes(), 50,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(path_, c.before, 0644));
    struct stat before {};
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    EXPECT_EQ(LogCopyNewest(c.max, path_.c_str()), c.result);
    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(path_), c.before);
    EXPECT_EQ(ListDir(dir_.path()), "test.log");
  }
}

// The copy is made under a name of its own, never through what is found at
// one: a link planted at the first temporary name is left alone.
TEST_F(LogTrim, NeverWritesThroughALinkPlantedAtItsTemporaryName) {
  // The probe takes one name. The test assumes names end in a dash and a number that rises by one
  // per call, so the trim's name is the next number.
  char probe[512];
  ASSERT_EQ(FileMakeTmpName(path_.c_str(), probe, sizeof probe), 0);
  const std::string used = probe;
  const size_t dash = used.rfind('-');
  const std::string next =
      used.substr(0, dash + 1) + std::to_string(std::stoi(used.substr(dash + 1)) + 1);
  const std::string target = dir_.Write("target", "untouched");
  // The link points at a file with known contents, so any write through it would show up.
  ASSERT_EQ(symlink(target.c_str(), next.c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(path_, Image()
                                        .Header(16, 76)
                                        .Put(16, FilledRecord(30, 'a'))
                                        .Put(46, FilledRecord(30, 'b'))
                                        .bytes()));
  EXPECT_EQ(LogCopyNewest(50, path_.c_str()), 0);
  EXPECT_EQ(ReadFile(path_), Image().Header(16, 46).Put(16, FilledRecord(30, 'b')).bytes());
  EXPECT_EQ(ReadFile(target), "untouched");
  // The link is removed before listing, so the folder must hold only the target and the trimmed
  // log.
  std::filesystem::remove(next);
  EXPECT_EQ(ListDir(dir_.path()), "target test.log");
}

// Writers and trimming take the log's own exclusive flock.
class LogLock : public LogTest {
 protected:
  // Locks the log through a descriptor of its own, as another process would.
  valt::UniqueFd HoldLock() {
    // A descriptor of its own makes this flock separate from any lock the code under test takes.
    // Resetting the descriptor releases the lock.
    valt::UniqueFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    // LOCK_NB makes a lock already held fail at once instead of hanging the test.
    EXPECT_EQ(flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }
};

// Records are put from 16 one after another, and the header is written last, once the end is
// known. With no records this gives start 16 and end 16.
std::string LogWithRecords(const std::vector<std::string>& records) {
  Image image;
  std::uint32_t at = 16;
  for (const std::string& record : records) {
    image.Put(at, record);
    at += static_cast<std::uint32_t>(record.size());
  }
  return image.Header(16, at).bytes();
}

TEST_F(LogLock, WriterAndTrimmingWaitForTheHolder) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b');
  for (const bool trim : {false, true}) {
    SCOPED_TRACE(trim ? "trimming" : "writer");
    ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a}), 0600));
    valt::UniqueFd holder = HoldLock();
    // The holder lets go after 300 ms. It first checks that the waiting call has not touched the
    // file.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // What the holder sees before it lets go: nothing written meanwhile.
      EXPECT_EQ(ReadFile(path_), LogWithRecords({a}));
      holder.reset();
    });
    const auto started = std::chrono::steady_clock::now();
    // A maximum of 16 leaves room for the header only, so trimming ends with an empty log.
    EXPECT_EQ(trim ? LogCopyNewest(16, path_.c_str()) : LogWriteEncoded(path_.c_str(), b), 0);
    const auto waited = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    // The upper bound shows that the call went on soon after the lock was released, rather than
    // waiting for the ten-second timeout.
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(ReadFile(path_), trim ? LogWithRecords({}) : LogWithRecords({a, b}));
  }
}

// True once the process has the path open.
bool HasOpen(pid_t pid, const std::string& path) {
  // An error code is used so that a process that has exited, or an fd folder that cannot be read,
  // ends the loop instead of throwing.
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // The comparison is by exact text, so path_ must match the path the kernel reports for the
    // open file.
    if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

// A writer that waited while a trimming replaced the log writes into the new
// file, not into the one it had opened.
TEST_F(LogLock, AWriterThatWaitedForATrimmingWritesIntoTheNewFile) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b'), c = FilledRecord(30, 'c');
  ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a, b}), 0600));
  // The writer starts once the lock is held, and holds no copy of it.
  int go[2];
  // O_CLOEXEC only affects exec, and the child never runs one. The pipe lets the child start
  // writing only after the lock below is taken. Because the lock is taken after fork, the child
  // shares no descriptor that holds it.
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(2);
    // _exit skips the test framework's exit handlers in the child. Exit code 2 means the start
    // signal never came, and 1 means the write failed.
    _exit(LogWriteEncoded(path_.c_str(), c) == 0 ? 0 : 1);
  }
  close(go[0]);
  valt::UniqueFd holder = HoldLock();
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls for up to 5 seconds until the writer has the old file open, so it is waiting on the lock
  // when the file is replaced.
  while (!HasOpen(writer, path_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(HasOpen(writer, path_));
  // What a trimming does while it holds the lock.
  const std::string replacement = dir_.Write("replacement", LogWithRecords({b}), 0600);
  // rename swaps in a new file under the same name while the lock is held, as trimming does. The
  // writer's open descriptor still refers to the old file.
  ASSERT_EQ(rename(replacement.c_str(), path_.c_str()), 0);
  holder.reset();
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // c appears after b in the new file, so the writer reopened the path after it got the lock.
  EXPECT_EQ(ReadFile(path_), LogWithRecords({b, c}));
}

// A holder that keeps the lock for more than about ten seconds is passed by:
// the record is written without it.
TEST_F(LogLock, GoesOnWithoutTheLockAfterAboutTenSeconds) {
  const std::string a = FilledRecord(30, 'a'), b = FilledRecord(30, 'b');
  ASSERT_TRUE(WriteWholeFile(path_, LogWithRecords({a}), 0600));
  // The lock is held for the whole test, so the write can only finish by giving up on it.
  const valt::UniqueFd holder = HoldLock();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(LogWriteEncoded(path_.c_str(), b), 0);
  const auto waited = std::chrono::steady_clock::now() - started;
  // The wait must be at least ten seconds and not much longer, which shows that a timeout ended
  // it.
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(13));
  EXPECT_EQ(ReadFile(path_), LogWithRecords({a, b}));
}

}  // namespace
