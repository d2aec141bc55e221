#include "base/move_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/planted.h"
#include "tests/support/temp_dir.h"

namespace valt {
namespace {

using test::Exists;
using test::ListDir;
using test::Planted;
using test::ReadFile;
using test::TempDir;

// Makes a tree at path holding a file, a folder within a folder, a FIFO and
// links out of the tree to the file and the folder of outside: only the
// tree's own names may go.
void MakeTree(const std::string& path, const std::string& outside) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((path + "/sub/deeper").c_str(), 0555), 0);
  ASSERT_TRUE(test::WriteWholeFile(path + "/sub/file", "x"));
  ASSERT_EQ(mkfifo((path + "/sub/fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(outside.c_str(), (path + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/kept").c_str(), (path + "/sub/to-file").c_str()), 0);
  ASSERT_EQ(link((outside + "/kept").c_str(), (path + "/second-name").c_str()), 0);
}

// Whatever stands at the name goes, by its name only: what a link or a
// second name leads to stays, and the folder holds nothing else afterwards.
TEST(MoveAside, FreesTheNameAndTouchesNothingElse) {
  struct Case {
    const char* what;
    std::optional<Planted> planted;  // none: the tree of MakeTree
  };
  const Case cases[] = {
      {"a FIFO", Planted::kFifo},
      {"an empty folder", Planted::kDirectory},
      {"a socket", Planted::kSocket},
      {"a link to a file", Planted::kLinkToFile},
      {"a dangling link", Planted::kDanglingLink},
      {"a second name", Planted::kHardLink},
      {"a folder full of things", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir folder;
    const TempDir outside;
    outside.Write("kept", "kept\n");
    const std::string path = folder.Path("name");
    if (c.planted) {
      ASSERT_TRUE(test::Plant(*c.planted, path));
    } else {
      MakeTree(path, outside.path());
    }
    const bool has_target = Exists(path + ".target");

    const MovedAside moved = MoveAside(path);

    EXPECT_EQ(moved.error, 0);
    EXPECT_TRUE(moved.found);
    EXPECT_TRUE(moved.left_in.empty());
    // Only the name went: a planted link's target beside it stays, and no
    // folder the move made is left behind.
    EXPECT_EQ(ListDir(folder.path()), has_target ? "name.target" : "");
    EXPECT_EQ(ReadFile(outside.Path("kept")), "kept\n");
  }
}

TEST(MoveAside, AMissingNameIsFreeAlready) {
  const TempDir folder;
  const MovedAside moved = MoveAside(folder.Path("none"));
  EXPECT_EQ(moved.error, 0);
  EXPECT_FALSE(moved.found);
}

}  // namespace
}  // namespace valt
