#include <sys/stat.h>

#include <list>

#include "camera_database.h"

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
