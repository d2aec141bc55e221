// The progress file "/tmp/update.progress" inside a simulated device: a
// record the file already holds from this run is not written again, one that
// did not reach the file is written when it is reported next, and a lock held
// by another process neither drops a record nor holds it up: the record is
// written without the lock and the log says so.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/fd.h"
#include "fixed_paths.h"
#include "report.h"
#include "tests/support/device_log.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::ElementsAre;
using testing::MatchesRegex;
using valt::test::DeviceSyslog;
using valt::test::ErrLine;
using valt::test::ReadFile;

// An exclusive flock of the progress file through a descriptor of its own,
// as another process would hold it.
class HeldProgressFile {
 public:
  HeldProgressFile() : fd_(::open(kProgressPath, O_RDONLY | O_CLOEXEC)) {
    held_ = fd_ && ::flock(fd_.get(), LOCK_EX) == 0;
  }
  bool held() const { return held_; }

 private:
  valt::UniqueFd fd_;
  bool held_ = false;
};

// The log line of a progress record written without the lock.
std::string WrittenWithoutTheLock(const std::string& record) {
  return ErrLine(
      "UPDTSetProgress({line}): cannot lock /tmp/update.progress (another process "
      "holds its lock), the record [" +
      record + "] is written without the lock");
}

TEST(Progress, ARecordIsWrittenOnceAndOnlyAWrittenOneCounts) {
  VALT_REQUIRE_DEVICE();
  ::unlink(kProgressPath);
  ASSERT_EQ(UPDTSetProgress('P', 60), 0);
  EXPECT_EQ(ReadFile(kProgressPath), "P:60:      ");

  // A directory at the path: the record does not reach the file.
  ASSERT_EQ(::unlink(kProgressPath), 0);
  ASSERT_EQ(::mkdir(kProgressPath, 0755), 0);
  EXPECT_EQ(UPDTSetProgress('P', 61), -1);
  ASSERT_EQ(::rmdir(kProgressPath), 0);
  // Reported again, it reaches the file.
  EXPECT_EQ(UPDTSetProgress('P', 61), 0);
  EXPECT_EQ(ReadFile(kProgressPath), "P:61:      ");

  // The same record again is not written: what stands in the file stays.
  ASSERT_TRUE(valt::test::WriteWholeFile(kProgressPath, "reader's mark"));
  EXPECT_EQ(UPDTSetProgress('P', 61), 0);
  EXPECT_EQ(ReadFile(kProgressPath), "reader's mark");
  EXPECT_EQ(UPDTSetProgress('P', 62), 0);
  EXPECT_EQ(ReadFile(kProgressPath), "P:62:      rk");  // written over the start
}

TEST(Progress, ARecordWhoseLockIsHeldIsWrittenWithoutItAndLogged) {
  VALT_REQUIRE_DEVICE();
  ::unlink(kProgressPath);
  ASSERT_EQ(UPDTSetProgress('P', 100), 0);
  DeviceSyslog log;
  {
    const HeldProgressFile holder;
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(UPDTSetProgress('R', 0), 0);
    EXPECT_EQ(ReadFile(kProgressPath), "R:0:        ");
    EXPECT_EQ(UPDTSetProgress('R', -20), 0);
    EXPECT_EQ(ReadFile(kProgressPath), "R:-20:      ");
  }
  EXPECT_THAT(log.Messages(), ElementsAre(MatchesRegex(WrittenWithoutTheLock("R:0:      ")),
                                          MatchesRegex(WrittenWithoutTheLock("R:-20:      "))));
  // Written, the record counts: it is not written again once the lock is free.
  ASSERT_TRUE(valt::test::WriteWholeFile(kProgressPath, "reader's mark"));
  EXPECT_EQ(UPDTSetProgress('R', -20), 0);
  EXPECT_EQ(ReadFile(kProgressPath), "reader's mark");
}

TEST(Progress, TheLockedWriterLogsTheRecordItDrops) {
  VALT_REQUIRE_DEVICE();
  ASSERT_TRUE(valt::test::WriteWholeFile(kProgressPath, "A:10:      "));
  DeviceSyslog log;
  {
    const HeldProgressFile holder;
    ASSERT_TRUE(holder.held());
    EXPECT_EQ(UPDTWriteLockedFile(kProgressPath, "A:100:      ", 1), -2);
    EXPECT_EQ(ReadFile(kProgressPath), "A:10:      ");
  }
  EXPECT_THAT(log.Messages(),
              ElementsAre(MatchesRegex(
                  ErrLine("UPDTWriteLockedFile({line}): cannot lock /tmp/update.progress (another "
                          "process holds its lock), the record [A:100:      ] is dropped"))));
}

}  // namespace
