// Runs inside a simulated device: it takes the device's lock files.
#include <gtest/gtest.h>
#include <valt/lock.h>
#include <valt/proc.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using valt::test::ReadFile;
using valt::test::TempDir;

// The started program lists its descriptors and tries the lock itself.
constexpr char kScript[] =
    "ls -l /proc/$$/fd/ > \"$1/fds\";"
    "flock -n /tmp/lock/lock_valtinfo true; echo $? > \"$1/flock\"";

TEST(ProcExecWithLocks, TheProgramHoldsNoLockFileAndTheCallersLockStays) {
  ASSERT_EQ(VLIBFileLockCheckDir(), 0);
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, VALT_LOCK_WAIT), 0);
  TempDir held;
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", kScript, "sh", held.path().c_str()), 0);
  EXPECT_EQ(ReadFile(held.Path("fds")).find("/tmp/lock"), std::string::npos);
  EXPECT_EQ(ReadFile(held.Path("flock")), "1\n");

  ASSERT_EQ(VLIBFileUnlock(VALT_LOCK_VALTINFO), 0);
  TempDir released;
  EXPECT_EQ(VLIBProcExec("/bin/sh", "-c", kScript, "sh", released.path().c_str()), 0);
  EXPECT_EQ(ReadFile(released.Path("flock")), "0\n");
}

}  // namespace
