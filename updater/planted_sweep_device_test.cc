// The updater's fixed names in "/tmp", a folder every user of the device may
// write: the progress file the web interface reads and the message file.
// Whatever another user (uid 65534) puts there, once before a write or again
// and again while writes run, is never waited on, followed or written into,
// and once the planting stops the next write reaches a file of root's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>

#include <string>

#include "fixed_paths.h"
#include "report.h"
#include "tests/support/planted_sweep.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::kPlantedMarker;
using valt::test::Planted;
using valt::test::SharedName;

// As a restart does: root's own file at the name is gone; what another user
// put there stays.
void RemoveRootsFile(const char* path) {
  struct stat st = {};
  if (lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0) unlink(path);
}

// The updater's last record, as it writes it; "ok" when the file holds it
// and nothing else.
std::string WriteResultRecord() {
  constexpr char kRecord[] = "R:0:      ";
  const int result = UPDTWriteLockedFile(kProgressPath, kRecord, 1);
  if (result != 0) return "the record was not written: " + std::to_string(result);
  const std::string content = valt::test::ReadFile(kProgressPath);
  return content == kRecord ? "ok" : "the file holds [" + content + "]";
}

// The updater's message that a reboot must come first, as it writes it.
std::string WriteRebootMessage() {
  constexpr char kMessage[] = "To perform upgrade task, you have to REBOOT your Valtbox first.";
  if (VLIBFileSetKeyValue(kMessagePath, "extramsg", kMessage, "%s=\"%s\"\n") != 1) {
    return "the message was not written: " + std::to_string(VLIBErrorGet());
  }
  const std::string content = valt::test::ReadFile(kMessagePath);
  return content == std::string("extramsg=\"") + kMessage + "\"\n"
             ? "ok"
             : "the file holds [" + content + "]";
}

TEST(PlantedSweep, NothingPlantedAtTheUpdatersNamesInTmpIsUsedOrMakesAWriteFail) {
  const SharedName names[] = {
      {kProgressPath, SharedName::Leaves::kRootsFile, std::string("P:20:      ") + kPlantedMarker,
       [] { RemoveRootsFile(kProgressPath); }, WriteResultRecord},
      {kMessagePath, SharedName::Leaves::kRootsFile,
       std::string("extramsg=\"") + kPlantedMarker + "\"\n", [] { RemoveRootsFile(kMessagePath); },
       WriteRebootMessage},
  };
  for (const SharedName& name : names) {
    for (const Planted kind : valt::test::kEveryPlanted) {
      EXPECT_EQ(valt::test::SweepPlanted(name, kind), "")
          << name.path << ", " << valt::test::NameOf(kind);
    }
  }
}

}  // namespace
