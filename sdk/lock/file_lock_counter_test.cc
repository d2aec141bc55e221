// Runs inside a simulated device: it locks the device's "/tmp/lock/" files.
// The lock as its callers use it: processes that change one key/value file
// under lock_valtinfo lose none of each other's changes.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/lock.h>

#include <cstdlib>
#include <string>

#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kCyclesEach = 200;
// Polled locks are not fair: on a loaded machine one process may lose many
// rounds in a row. The wait is not what this test is about, lost updates are,
// so it is long enough never to end a cycle early.
constexpr int kLockWaitSeconds = 120;

// One locked read-modify-write of the counter.
void Increment(const std::string& path) {
  ASSERT_EQ(VLIBFileLock(VALT_LOCK_MASK_VALTINFO_EX, kLockWaitSeconds), 0)
      << "valterr=" << VLIBErrorGet();
  char value[32] = "";
  EXPECT_GT(VLIBFileGetKeyValue(path.c_str(), "counter", value, sizeof value, 0), 0);
  const std::string next = std::to_string(std::atoi(value) + 1);
  EXPECT_EQ(VLIBFileSetKeyValue(path.c_str(), "counter", next.c_str(), "%s=\"%s\"\n"), 1);
  EXPECT_EQ(VLIBFileUnlock(VALT_LOCK_VALTINFO), 0);
}

TEST(FileLockCounter, LockedReadModifyWriteLosesNoUpdate) {
  valt::test::TempDir dir;
  const std::string path = dir.Write("valtinfo.conf", "counter=\"0\"\n");

  valt::test::RunInChildren(kProcesses, [&] {
    for (int cycle = 0; cycle < kCyclesEach && !testing::Test::HasFailure(); ++cycle) {
      Increment(path);
    }
  });

  EXPECT_EQ(
      valt::test::ReadFile(path),
      std::string("counter=\"").append(std::to_string(kProcesses * kCyclesEach)).append("\"\n"));
}

}  // namespace
