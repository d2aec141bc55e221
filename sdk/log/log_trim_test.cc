// The trimming, on logs in a scratch folder: the newest records copied byte
// for byte into a fresh file, or the log left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/file.h>

#include <filesystem>
#include <string>

#include "base/process_temp.h"
#include "log/log_file_test.h"
#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::log::LogCopyNewest;
using valt::log::test::FilledRecord;
using valt::log::test::Image;
using valt::log::test::LogTest;
using valt::log::test::ModeOf;
using valt::test::ListDir;
using valt::test::ReadFile;
using valt::test::WriteWholeFile;

using LogTrim = LogTest;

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
    EXPECT_EQ(ModeOf(path_), 0600u);
    EXPECT_EQ(ListDir(dir_.path()), "test.log");
  }
}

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

// A log of two records of 30 bytes, of which a trimming to 50 bytes keeps the
// second.
const std::string kTwoRecords =
    Image().Header(16, 76).Put(16, FilledRecord(30, 'a')).Put(46, FilledRecord(30, 'b')).bytes();

// The copy is made under a name of its own, never through what is found at
// one: a link planted at the first temporary name is left alone.
TEST_F(LogTrim, NeverWritesThroughALinkPlantedAtItsTemporaryName) {
  const std::string stem = valt::ProcessTempStem(path_);
  char probe[512];
  ASSERT_EQ(FileMakeTmpName(stem.c_str(), probe, sizeof probe), 0);
  const std::string used = probe;
  const size_t dash = used.rfind('-');
  const std::string next =
      used.substr(0, dash + 1) + std::to_string(std::stoi(used.substr(dash + 1)) + 1);
  const std::string target = dir_.Write("target", "untouched");
  ASSERT_EQ(symlink(target.c_str(), next.c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(path_, kTwoRecords));
  EXPECT_EQ(LogCopyNewest(50, path_.c_str()), 0);
  EXPECT_EQ(ReadFile(path_), Image().Header(16, 46).Put(16, FilledRecord(30, 'b')).bytes());
  EXPECT_EQ(ReadFile(target), "untouched");
  std::filesystem::remove(next);
  EXPECT_EQ(ListDir(dir_.path()), "target test.log");
}

// A copy a killed trimming left is removed by the next trimming; a copy of a
// process still running, and other names, are not: an administrator's files
// whose names end in numbers, as a copy's once did, stay.
TEST_F(LogTrim, RemovesTheCopiesOfTrimmingsThatWereKilled) {
  const std::string stem = valt::ProcessTempStem(path_);
  const std::string dead = stem + "2147483646-3";
  const std::string running = stem + std::to_string(getpid()) + "-900";
  const std::string others[] = {path_ + "-1",           path_ + "12-",     path_ + "x1-2",
                                path_ + "2147483646-3", path_ + "2025-12", path_ + "7-1"};
  for (const std::string& name : {dead, running}) ASSERT_TRUE(WriteWholeFile(name, "copy"));
  for (const std::string& name : others) ASSERT_TRUE(WriteWholeFile(name, "other"));
  ASSERT_TRUE(WriteWholeFile(path_, kTwoRecords));
  EXPECT_EQ(LogCopyNewest(50, path_.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(running));
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(name)) << name;
}

}  // namespace
