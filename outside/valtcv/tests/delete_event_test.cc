#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <string>

#include "camera_database.h"
#include "tests/support/planted.h"

namespace valtcv::test {
namespace {

using valt::test::Exists;

TEST_F(CameraDatabaseTest, DeleteRemovesTheEventItsMotionAndItsFile) {
  EventRecord record{.camera_id = 1,
                     .start_time = 10,
                     .stop_time = 12,
                     .path = "d/a.avi",
                     .motion_levels = {1, 2, 3}};
  ASSERT_TRUE(WriteVideoFile(storage_path() + "/d/a.avi", 100));
  const int id = StoreEvent(record);
  const int kept = AddEvent(20, 30, "d/b.avi", 10);
  EXPECT_EQ(DeleteEvent(id), 0);
  EXPECT_FALSE(Exists(storage_path() + "/d/a.avi"));
  EXPECT_TRUE(Exists(storage_path() + "/d/b.avi"));
  EXPECT_EQ(Event(id).Reload(), -1);
  EXPECT_EQ(Event(kept).Reload(), 0);
  Query motion("SELECT count(*) FROM motion WHERE event_id = ?1");
  ASSERT_EQ(motion.Bind(1, id).Step(), SQLITE_ROW);
  EXPECT_EQ(motion.Int(0), 0);

  EXPECT_EQ(DeleteEvent(id), -1);  // already gone
  EXPECT_EQ(DeleteEvent(0), -1);
}

TEST_F(CameraDatabaseTest, DeleteOfAnEventWhoseFileIsMissingStillRemovesIt) {
  const int id = AddEvent(1, 2, "gone.avi");
  ASSERT_EQ(unlink((storage_path() + "/gone.avi").c_str()), 0);
  EXPECT_EQ(DeleteEvent(id), 0);
  EXPECT_EQ(Event(id).Reload(), -1);
}

TEST_F(CameraDatabaseTest, DeleteKeepsTheEventWhenItsFileCannotBeRemoved) {
  const int id = AddEvent(1, 2, "busy.avi");
  const std::string video = storage_path() + "/busy.avi";
  ASSERT_EQ(unlink(video.c_str()), 0);
  ASSERT_EQ(mkdir(video.c_str(), 0755), 0);  // unlink refuses a directory
  EXPECT_EQ(DeleteEvent(id), -1);
  EXPECT_EQ(Event(id).Reload(), 0);
  EXPECT_TRUE(Exists(video));
}

TEST_F(CameraDatabaseTest, DeleteNeverTouchesAFileOutsideTheStoragePath) {
  const std::string outside = dir_.Write("keep.avi", "x");
  EventRecord record{.camera_id = 1, .path = "../keep.avi"};
  const int id = StoreEvent(record);
  EXPECT_EQ(DeleteEvent(id), 0);
  EXPECT_TRUE(Exists(outside));
}

// The video file is reached from the storage path without following a link
// below it, and only a regular file with one name is removed: anything else
// at the event's path, or on the way there, keeps the event and changes
// nothing on disk, inside the storage or outside it.
TEST_F(CameraDatabaseTest, DeleteRemovesNothingButTheEventsOwnFile) {
  namespace fs = std::filesystem;
  using valt::test::PictureOf;
  using valt::test::Planted;
  const std::string outside = dir_.Path("outside");
  struct Case {
    std::string what;
    bool folder;                                          // the folder "d" is made first
    std::function<bool(const std::string& video)> plant;  // at storage/d/v.avi
  };
  std::vector<Case> cases = {
      {"the folder a link to a folder outside", false,
       [&](const std::string&) {
         return symlink(outside.c_str(), (storage_path() + "/d").c_str()) == 0;
       }},
      {"the folder a regular file", false,
       [&](const std::string&) { return valt::test::WriteWholeFile(storage_path() + "/d", "x"); }},
      {"the file a second name of a file outside", true,
       [&](const std::string& video) {
         return link((outside + "/v.avi").c_str(), video.c_str()) == 0;
       }},
  };
  for (const Planted kind : {Planted::kFifo, Planted::kDirectory, Planted::kSocket,
                             Planted::kLinkToFifo, Planted::kLinkToFile, Planted::kDanglingLink}) {
    cases.push_back({std::string("the file a ") + valt::test::NameOf(kind), true,
                     [kind](const std::string& video) { return valt::test::Plant(kind, video); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(storage_path());
    fs::remove_all(outside);
    ASSERT_TRUE(fs::create_directories(c.folder ? storage_path() + "/d" : storage_path()));
    ASSERT_TRUE(fs::create_directories(outside));
    ASSERT_TRUE(valt::test::WriteWholeFile(outside + "/v.avi", "outside\n"));
    ASSERT_TRUE(c.plant(storage_path() + "/d/v.avi"));
    const int id = StoreEvent({.camera_id = 1, .path = "d/v.avi"});
    const std::string storage_before = PictureOf(storage_path());
    const std::string outside_before = PictureOf(outside);

    EXPECT_EQ(DeleteEvent(id), -1);
    EXPECT_EQ(Event(id).Reload(), 0);
    EXPECT_EQ(PictureOf(storage_path()), storage_before);
    EXPECT_EQ(PictureOf(outside), outside_before);
  }
}

// Links on the way to the storage folder are the administrator's own: a
// storage path that is a link reaches the files as before.
TEST_F(CameraDatabaseTest, DeleteReachesTheFileThroughAStoragePathThatIsALink) {
  const std::string link = dir_.Path("camlink");
  ASSERT_EQ(symlink(storage_path().c_str(), link.c_str()), 0);
  ASSERT_TRUE(StoreCamera({2, "Back", link + "/", {}}));
  ASSERT_TRUE(WriteVideoFile(storage_path() + "/d/e/a.avi", 10));
  const int id = StoreEvent({.camera_id = 2, .path = "/d//e/./a.avi"});
  EXPECT_EQ(DeleteEvent(id), 0);
  EXPECT_EQ(Event(id).Reload(), -1);
  EXPECT_FALSE(valt::test::Exists(storage_path() + "/d/e/a.avi"));
  EXPECT_TRUE(valt::test::Exists(storage_path() + "/d/e"));
  // A folder missing on the way is a missing file: the event goes.
  const int gone = StoreEvent({.camera_id = 1, .path = "nowhere/b.avi"});
  EXPECT_EQ(DeleteEvent(gone), 0);
  EXPECT_EQ(Event(gone).Reload(), -1);
}

// Without a storage path the working directory is the storage: an absolute
// event path elsewhere is refused, as the download refuses it.
TEST_F(CameraDatabaseTest, DeleteWithoutAStoragePathStaysInTheWorkingDirectory) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(StoreCamera({3, "Side", "", {}}));
  ASSERT_TRUE(WriteVideoFile(storage_path() + "/d/a.avi", 10));
  ASSERT_TRUE(WriteVideoFile(storage_path() + "/b.avi", 10));
  const std::string outside = dir_.Write("outside.avi", "x");
  const int relative = StoreEvent({.camera_id = 3, .path = "d/a.avi"});
  const int absolute = StoreEvent({.camera_id = 3, .path = storage_path() + "/b.avi"});
  const int elsewhere = StoreEvent({.camera_id = 3, .path = outside});
  const fs::path before = fs::current_path();
  fs::current_path(storage_path());
  const int results[] = {DeleteEvent(relative), DeleteEvent(absolute), DeleteEvent(elsewhere)};
  fs::current_path(before);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(results[2], -1);
  EXPECT_EQ(valt::test::ListDir(storage_path()), "d");
  EXPECT_EQ(valt::test::ListDir(storage_path() + "/d"), "");
  EXPECT_EQ(valt::test::ReadFile(outside), "x");
  EXPECT_EQ(Event(elsewhere).Reload(), 0);
}

TEST_F(CameraDatabaseTest, DeleteOfAListRemovesEveryListedEvent) {
  const int a = AddEvent(1, 2, "a.avi");
  const int b = AddEvent(3, 4, "b.avi");
  const int c = AddEvent(5, 6, "c.avi");
  std::list<int> ids{a, 0, c, c};
  EXPECT_EQ(DeleteEvent(ids), -1);  // 0 and the second c name no event
  EXPECT_EQ(Event(a).Reload(), -1);
  EXPECT_EQ(Event(b).Reload(), 0);
  EXPECT_EQ(Event(c).Reload(), -1);
  std::list<int> rest{b};
  EXPECT_EQ(DeleteEvent(rest), 0);
  EXPECT_EQ(GetEventCount(1, 0, 100, EVENT_CAUSE_ANY), 0);
  EXPECT_EQ(valt::test::ListDir(storage_path()), "");

  // A deleted id is never handed out again.
  EXPECT_GT(AddEvent(7, 8, "d.avi"), c);
}

}  // namespace
}  // namespace valtcv::test
