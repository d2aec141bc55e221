#include "base/move_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tests/support/planted.h"
#include "tests/support/replanting.h"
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

namespace valt {
namespace {

constexpr uid_t kOtherUser = 65534;

// A folder like "/tmp": everyone may make names in it, only their own go.
struct SharedFolder {
  test::TempDir dir;
  SharedFolder() { EXPECT_EQ(chmod(dir.path().c_str(), 01777), 0); }
};

// Whatever another user keeps planting at the name, the caller's file gets
// there every time, and what was planted (a file, a link, a FIFO, a folder
// full of files) is out of the way; a link's target is never touched.
TEST(PlaceFile, PutsTheFileInPlaceWhatAnotherUserKeepsPlanting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant as another user";
  for (const Planted kind : {Planted::kOtherUsersFile, Planted::kLinkToFile, Planted::kFifo,
                             Planted::kNonEmptyDirectory}) {
    SCOPED_TRACE(test::NameOf(kind));
    for (const OwnFileAtName own : {OwnFileAtName::kReplace, OwnFileAtName::kKeep}) {
      const SharedFolder shared;
      const std::string name = shared.dir.Path("update.progress");
      test::Replanting planter(kOtherUser, [&] { test::Plant(kind, name); });
      for (int i = 0; i < 20; ++i) {
        const std::string from = shared.dir.Write("made" + std::to_string(i), "mine\n", 0644);
        ASSERT_EQ(PlaceFile(from.c_str(), name.c_str(), own), 0) << i << ": " << errno;
        EXPECT_EQ(ReadFile(name), "mine\n");
        if (own == OwnFileAtName::kReplace) continue;
        // The file placed is the caller's own now: kept from then on.
        const std::string again = shared.dir.Write("again", "again\n", 0644);
        EXPECT_EQ(PlaceFile(again.c_str(), name.c_str(), own), -1);
        EXPECT_EQ(errno, EEXIST);
        ASSERT_EQ(unlink(again.c_str()), 0);
        ASSERT_EQ(unlink(name.c_str()), 0);
      }
      EXPECT_TRUE(planter.Stop());
      if (test::Exists(name + ".target")) {
        EXPECT_EQ(ReadFile(name + ".target"), test::kPlantedTargetContent);
      }
    }
  }
}

// Elsewhere only the caller or root can have put anything at a name: a
// folder there is never moved, and the place fails as a rename does.
TEST(PlaceFile, MovesNothingInAFolderOthersMayNotWrite) {
  const TempDir folder;
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string name = folder.Path("name");
  ASSERT_TRUE(test::Plant(Planted::kNonEmptyDirectory, name));
  const std::string from = folder.Write("from", "mine\n");
  EXPECT_EQ(PlaceFile(from.c_str(), name.c_str(), OwnFileAtName::kReplace), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(test::Exists(name + "/data"));
  EXPECT_EQ(ReadFile(from), "mine\n");
}

}  // namespace
}  // namespace valt
