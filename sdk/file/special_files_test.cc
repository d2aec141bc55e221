// A FIFO, socket or directory planted where a file of keys or lines belongs:
// every function that opens the path refuses it at once, as a file that
// cannot be opened, and leaves everything in the folder as it was. Each call
// runs under a watchdog, so that one that blocks fails instead of hanging.
#include <gtest/gtest.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>

#include <functional>
#include <string>

#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::Outcome;
using valt::test::PictureOf;
using valt::test::Plant;
using valt::test::Planted;
using valt::test::RunWithWatchdog;
using valt::test::TempDir;

struct Operation {
  const char* name;
  const char* unit;  // the unit that records the failure
  std::function<int(const char*)> run;
};

const Operation kOperations[] = {
    {"get key", "file_get_key_value",
     [](const char* path) {
       char value[16] = "";
       return VLIBFileGetKeyValue(path, "k", value, sizeof value, 0);
     }},
    {"set key", "file_set_key_value",
     [](const char* path) { return VLIBFileSetKeyValue(path, "k", "2", "%s=\"%s\"\n"); }},
    {"remove key", "file_remove_key",
     [](const char* path) { return VLIBFileRemoveKey(path, "k"); }},
    {"get line", "file_get_line",
     [](const char* path) {
       char line[16] = "";
       return VLIBFileGetLine(path, "k", line, sizeof line, 0);
     }},
    {"add line at top", "file_add_line",
     [](const char* path) { return VLIBFileAddLine(path, nullptr, "new", 0); }},
    {"append line", "file_add_line",
     [](const char* path) { return VLIBFileAddLine(path, nullptr, "new", VLIB_FILE_AFTER); }},
    {"add line after", "file_add_line",
     [](const char* path) { return VLIBFileAddLine(path, "k", "new", VLIB_FILE_AFTER); }},
    {"set line", "file_set_line",
     [](const char* path) { return VLIBFileSetLine(path, "k", "new", 0); }},
    {"delete line", "file_set_line",
     [](const char* path) { return VLIBFileSetLine(path, "k", nullptr, 0); }},
    {"replace text", "file_replace_sub_str",
     [](const char* path) { return VLIBFileReplaceSubStr(path, "k", "K"); }},
    {"get section", "file_get_section",
     [](const char* path) {
       PVLIBSZHASH hash = PslVLIBSzHashAlloc(0);
       const int result = VLIBFileGetSection(path, "global", &hash);
       VLIBSzHashFree(hash);
       return result;
     }},
};

TEST(PlantedFiles, EveryFunctionRefusesWhatIsNoRegularFileWithoutBlocking) {
  for (const Planted kind :
       {Planted::kFifo, Planted::kSocket, Planted::kDirectory, Planted::kLinkToFifo}) {
    for (const Operation& op : kOperations) {
      SCOPED_TRACE(testing::Message() << NameOf(kind) << ", " << op.name);
      TempDir dir;
      dir.Write("other.conf", "k=1\n");
      const std::string path = dir.Path("valtinfo.conf");
      ASSERT_TRUE(Plant(kind, path));
      const std::string before = PictureOf(dir.path());
      const std::string outcome = RunWithWatchdog([&] {
        VLIBErrorSet(0);
        const int result = op.run(path.c_str());
        return Outcome(result, VLIBErrorGet(), VLIBErrorFileGet());
      });
      EXPECT_EQ(outcome, Outcome(-1, ERR_OPEN_FAILED, op.unit));
      EXPECT_EQ(PictureOf(dir.path()), before);
    }
  }
}

}  // namespace
