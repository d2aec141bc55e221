// The flash as programs see it inside "devsim run": "/dev/mtdN" with the
// real tools, faults and a power cut chosen on the command line, the flash
// image and the journal kept in the device directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devsim/fixtures/layout.h"
#include "tests/support/process.h"
#include "tests/support/ready_layout.h"
#include "tests/support/temp_dir.h"

namespace devsim {
namespace {

using valt::test::ReadFile;
using valt::test::RunProgram;
using valt::test::TempDir;

// Runs argv inside a device whose directory is dir, with extra options.
int RunInDevice(const TempDir& dir, const std::vector<std::string>& options,
                const std::vector<std::string>& argv, std::string* output) {
  std::vector<std::string> command = {DEVSIM_PROGRAM, "run", "--dir", dir.path()};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return RunProgram(command, output);
}

// The first bytes of the named partition, placed as the full board's ready
// layout (make-device's default) places it.
std::string PartitionAt(const TempDir& dir, const std::string& name, size_t length) {
  static const Layout full = valt::test::ParsedReadyLayout("full");
  for (const LayoutEntry& entry : full.entries) {
    if (entry.name == name) {
      return ReadFile(dir.Path("flash/image")).substr(entry.flash_base - full.base, length);
    }
  }
  ADD_FAILURE() << "no partition " << name;
  return "";
}

TEST(DevsimRunFlash, FlashcpIntoAPartitionOfTheDevice) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunProgram({DEVSIM_PROGRAM, "make-device", dir.path()}, &output), 0) << output;
  const std::string image = PatternBytes("AllLib.tgz new", 0x100000);
  dir.Write("root/tmp/AllLib.tgz", image);
  ASSERT_EQ(
      RunInDevice(dir, {}, {"/usr/sbin/flashcp", "-v", "/tmp/AllLib.tgz", "/dev/mtd3"}, &output), 0)
      << output;
  EXPECT_EQ(PartitionAt(dir, "AllLib.tgz", image.size()), image);
  const std::string journal = ReadFile(dir.Path("journal.log"));
  EXPECT_NE(journal.find("MEMGETINFO mtd3 0x0 0x0 0\n"), std::string::npos) << journal;
  // Verbose flashcp erases block by block.
  EXPECT_NE(journal.find("MEMERASE mtd3 0xf0000 0x10000 0\n"), std::string::npos) << journal;

  // The same run with the first erase failing: flashcp fails, nothing changes.
  const std::string before = ReadFile(dir.Path("flash/image"));
  dir.Write("root/tmp/AllLib.tgz", PatternBytes("other", 0x100000));
  EXPECT_NE(RunInDevice(dir, {"--fail-erase", "mtd3:1"},
                        {"/usr/sbin/flashcp", "/tmp/AllLib.tgz", "/dev/mtd3"}, &output),
            0);
  EXPECT_EQ(ReadFile(dir.Path("flash/image")), before);
}

TEST(DevsimRunFlash, APowerCutKeepsWhatDdWroteBeforeIt) {
  TempDir dir;
  std::string output;
  ASSERT_EQ(RunProgram({DEVSIM_PROGRAM, "make-device", dir.path()}, &output), 0) << output;
  dir.Write("root/tmp/zeros", std::string(0x10000, '\0'));
  // Request 4 is dd's fourth write: three blocks of zeros reach the flash.
  EXPECT_NE(RunInDevice(dir, {"--power-cut", "4"},
                        {"/bin/dd", "if=/tmp/zeros", "of=/dev/mtd2", "bs=4096"}, &output),
            0);
  const std::string old = PatternBytes("rd.gz", 0x10000);
  EXPECT_EQ(PartitionAt(dir, "rd.gz", 0x10000), std::string(0x3000, '\0') + old.substr(0x3000));
  const std::string journal = ReadFile(dir.Path("journal.log"));
  EXPECT_NE(journal.find("write mtd2 0x2000 0x1000 4096\nwrite mtd2 0x3000 0x1000 CUT\n"),
            std::string::npos)
      << journal;
}

}  // namespace
}  // namespace devsim
