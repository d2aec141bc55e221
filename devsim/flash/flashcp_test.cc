// Debian's flashcp, a real MTD tool, copies an image into a simulated partition
// and verifies it: the simulation answers the MTD interface as real tools use it.
#include <gtest/gtest.h>

#include <string>

#include "devsim/fixtures/layout.h"
#include "devsim/flash/served_flash.h"
#include "tests/support/process.h"

namespace devsim {
namespace {

using test::ServedFlash;
using valt::test::RunProgram;

constexpr char kFlashcp[] = "/usr/sbin/flashcp";
constexpr int kAllLib = 3;  // 0x1a0000 bytes on the full board
constexpr size_t kPartitionSize = 0x1a0000;

TEST(Flashcp, CopiesAndVerifiesAnImage) {
  ServedFlash f("full");
  valt::test::TempDir dir;
  const std::string image = PatternBytes("flashcp", 0x123456);
  const std::string file = dir.Write("AllLib.tgz", image);
  std::string output;
  ASSERT_EQ(RunProgram({kFlashcp, "-v", file, f.Dev(kAllLib)}, &output), 0) << output;
  // flashcp erased the blocks it needed and wrote over the old content.
  const std::string partition = valt::test::ReadFile(f.Dev(kAllLib));
  ASSERT_EQ(partition.size(), kPartitionSize);
  EXPECT_EQ(partition.substr(0, image.size()), image);
  EXPECT_EQ(partition.substr(image.size(), 0x130000 - image.size()),
            std::string(0x130000 - image.size(), '\xFF'));
  EXPECT_NE(f.JournalText().find("MEMERASE mtd3 0x120000 0x10000 0\n"), std::string::npos);
}

TEST(Flashcp, FailsWhereTheFlashFails) {
  using Op = FlashFault::Op;
  using Effect = FlashFault::Effect;
  struct Case {
    const char* name;
    FlashFault fault;
  };
  const Case cases[] = {
      {"erase fails", {Op::kErase, kAllLib, 1, Effect::kEio}},
      {"write fails", {Op::kWrite, kAllLib, 3, Effect::kEio}},
      {"read-back is corrupt", {Op::kRead, kAllLib, 1, Effect::kBitFlip}},
  };
  valt::test::TempDir dir;
  const std::string file = dir.Write("image", PatternBytes("flashcp", 0x40000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashConfig config;
    config.faults = {c.fault};
    ServedFlash f("full", config);
    std::string output;
    EXPECT_NE(RunProgram({kFlashcp, file, f.Dev(kAllLib)}, &output), 0) << output;
  }
  // An image larger than the partition is refused before anything is erased.
  ServedFlash f("full");
  const std::string big = dir.Write("big", std::string(kPartitionSize + 1, 'x'));
  std::string output;
  EXPECT_NE(RunProgram({kFlashcp, big, f.Dev(kAllLib)}, &output), 0) << output;
  EXPECT_EQ(f.JournalText().find("MEMERASE"), std::string::npos);
}

}  // namespace
}  // namespace devsim
