// A FIFO, socket or directory planted where a file of keys or lines belongs:
// every function that opens the path refuses it at once, as a file that
// cannot be opened, and leaves everything in the folder as it was; in a
// folder others may write, a link or another user's file is never followed
// or read. Each call runs under a watchdog, so that one that blocks fails
// instead of hanging.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>
#include <valt/file.h>
#include <valt/hash.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::Exists;
using valt::test::Outcome;
using valt::test::PictureOf;
using valt::test::Plant;
using valt::test::Planted;
using valt::test::ReadFile;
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

// In a folder others may write, a link, a second name or another user's file
// at the path of a file that a call changes is never read or written through:
// what it points at stays as it was, and the path ends up, if at all, as the
// caller's own file holding nothing of what was planted.
TEST(PlantedFiles, EveryChangeInAFolderOthersWriteUsesOnlyTheCallersOwnFile) {
  constexpr uid_t kOtherUser = 65534;
  constexpr char kOthersContent[] = "k=planted\n";
  for (const std::optional<Planted> kind :
       {std::optional<Planted>(Planted::kLinkToFile), std::optional<Planted>(Planted::kHardLink),
        std::optional<Planted>(Planted::kDanglingLink), std::optional<Planted>()}) {
    for (const Operation& op : kOperations) {
      if (std::string_view(op.unit).starts_with("file_get")) continue;
      SCOPED_TRACE(testing::Message()
                   << (kind ? NameOf(*kind) : "another user's file") << ", " << op.name);
      TempDir dir;
      ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
      const std::string path = dir.Path("valtinfo.conf");
      const std::string target = path + ".target";
      if (kind) {
        ASSERT_TRUE(Plant(*kind, path));
      } else {
        dir.Write("valtinfo.conf", kOthersContent, 0666);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
      }
      const std::string outcome = RunWithWatchdog([&] {
        const int result = op.run(path.c_str());
        return std::to_string(result);
      });
      EXPECT_NE(outcome, "blocked");
      if (kind == Planted::kLinkToFile || kind == Planted::kHardLink) {
        EXPECT_EQ(ReadFile(target), valt::test::kPlantedTargetContent);
      }
      if (kind == Planted::kDanglingLink) {
        EXPECT_FALSE(Exists(target));
      }
      struct stat st = {};
      if (lstat(path.c_str(), &st) != 0) continue;
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(st.st_uid, geteuid());
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
      const std::string content = ReadFile(path);
      EXPECT_EQ(content.find("target=1"), std::string::npos) << content;
      EXPECT_EQ(content.find("planted"), std::string::npos) << content;
    }
  }
}

}  // namespace
