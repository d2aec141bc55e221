// The FIS directory before the flash is touched, on a simulated full board:
// a package's "FIS Directory" image that the boot loader could not use is
// refused before anything is unlocked.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devsim/flash/fis_directory.h"
#include "tests/support/temp_dir.h"
#include "tests/support/updater_e2e_device.h"

namespace updater_e2e {
namespace {

const std::string kBlanks = "      ";

std::vector<std::pair<std::string, std::string>> Version(const SimDevice& device) {
  return {{"majorversion", "2"},
          {"minorversion", "0"},
          {"buildphase", "3"},
          {"buildnumber", "601"},
          {"unique", device.DeviceModel()}};
}

// True when the journal, from `from` on, holds no request that changes the
// flash.
bool FlashUntouchedSince(const std::string& journal, size_t from) {
  const std::string tail = "\n" + journal.substr(from);
  for (const char* request :
       {"\nMEMUNLOCK ", "\nMEMERASE ", "\nwrite ", "\n0x40084D16 ", "\n0x401C4D17 "}) {
    if (tail.find(request) != std::string::npos) return false;
  }
  return true;
}

std::string Journal(const SimDevice& device) {
  return valt::test::ReadFile(device.dir() + "/journal.log");
}

// One directory entry as the flash stores it.
std::string Entry(const std::string& name, uint32_t base, uint32_t size, uint32_t length) {
  uint8_t bytes[devsim::kFisEntrySize];
  devsim::EncodeFisEntry({name, base, 0, size, 0, length}, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

std::string Directory(const std::vector<FisEntry>& entries, bool end_mark) {
  std::string bytes;
  for (const FisEntry& e : entries) bytes += Entry(e.name, e.flash_base, e.size, e.data_length);
  if (end_mark) bytes += std::string(devsim::kFisEntrySize, '\xFF');
  return bytes;
}

TEST(FisDirectoryImage, OneTheBootLoaderCouldNotReadIsRefusedBeforeAnythingIsUnlocked) {
  const std::vector<FisEntry> fis = SimDevice("full").FisDirectory();
  std::vector<FisEntry> outside = fis;
  outside[3].flash_base = 0xfff40000;  // AllLib.tgz reaching past the flash's end
  std::vector<FisEntry> overlapping = fis;
  overlapping[2].size += 0x10000;  // rd.gz reaching into AllLib.tgz
  struct Case {
    const char* what;
    std::string image;
    std::string message;
  };
  const Case cases[] = {
      {"no end mark", Directory(fis, false),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: no end "
       "mark"},
      {"an entry without a name", Directory({{"", 0xffc00000, 0x10000, 0}}, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: entry 0 "
       "has no name"},
      {"a window outside the flash", Directory(outside, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: partition [AllLib.tgz] lies "
       "outside the flash"},
      {"overlapping windows", Directory(overlapping, true),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: partition [AllLib.tgz] "
       "overlaps partition [rd.gz]"},
      {"zeros", std::string(0x800, '\0'),
       "UPDTInitPatchInfo(N): file [/volume1/upd@te/FIS Directory]: no FIS directory: entry 0 "
       "has no name"},
  };
  for (const Case& c : cases) {
    for (const bool group : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (group ? " -g" : ""));
      SimDevice device("full");
      device.MakePackage(Version(device),
                         {{"zImage", ImageBytes("zImage", 700000)}, {"FIS Directory", c.image}});
      const std::string image = device.FlashImage();
      const RunResult run = device.RunUpdater(
          {}, group ? std::vector<std::string>{"-g"} : std::vector<std::string>{});
      EXPECT_EQ(run.status, 19) << run.err << device.RawSyslog();
      EXPECT_EQ(device.Progress(), "P:-19:" + kBlanks);
      EXPECT_TRUE(FlashUntouchedSince(Journal(device), 0));
      EXPECT_TRUE(device.FlashImage() == image);
      const std::vector<std::string> log = device.UpdaterSyslog();
      EXPECT_EQ(Grep(log, "FIS Directory]: "), std::vector<std::string>{c.message});
      EXPECT_EQ(Grep(log, "fail to initialize patch info").size(), 1u);
    }
  }
}

TEST(FisDirectoryImage, ASoundDirectoryIsWritten) {
  SimDevice device("full");
  const std::vector<FisEntry> fis = device.FisDirectory();
  const std::string directory = Directory(fis, true);
  device.MakePackage(Version(device), {{"FIS Directory", directory}});
  const RunResult run = device.RunUpdater({}, {"-g"});
  ASSERT_EQ(run.status, 0) << run.err << device.RawSyslog();
  std::vector<FisEntry> expected = fis;
  expected.back().data_length = static_cast<uint32_t>(directory.size());
  EXPECT_EQ(device.FisDirectory(), expected);
}

}  // namespace
}  // namespace updater_e2e
