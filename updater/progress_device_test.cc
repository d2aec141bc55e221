// The progress file "/tmp/update.progress" inside a simulated device: a
// record the file already holds from this run is not written again, and one
// dropped for want of the lock is written when it is reported next.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "base/fd.h"
#include "fixed_paths.h"
#include "report.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Progress, ARecordIsWrittenOnceAndOnlyAWrittenOneCounts) {
  ::unlink(kProgressPath);
  ASSERT_EQ(UPDTSetProgress('P', 60), 0);
  EXPECT_EQ(valt::test::ReadFile(kProgressPath), "P:60:      ");

  // Another holder of the lock: the record is dropped.
  {
    const valt::UniqueFd holder(::open(kProgressPath, O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    EXPECT_EQ(UPDTSetProgress('P', 61), -2);
    EXPECT_EQ(valt::test::ReadFile(kProgressPath), "P:60:      ");
  }
  // Reported again, it reaches the file.
  EXPECT_EQ(UPDTSetProgress('P', 61), 0);
  EXPECT_EQ(valt::test::ReadFile(kProgressPath), "P:61:      ");

  // The same record again is not written: what stands in the file stays.
  ASSERT_TRUE(valt::test::WriteWholeFile(kProgressPath, "reader's mark"));
  EXPECT_EQ(UPDTSetProgress('P', 61), 0);
  EXPECT_EQ(valt::test::ReadFile(kProgressPath), "reader's mark");
  EXPECT_EQ(UPDTSetProgress('P', 62), 0);
  EXPECT_EQ(valt::test::ReadFile(kProgressPath), "P:62:      rk");  // written over the start
}

}  // namespace
