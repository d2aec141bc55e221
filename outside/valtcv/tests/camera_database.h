// A camera database of its own for each test, in a scratch directory, with
// camera 1 recording under "<dir>/cam1".
#ifndef VALTCV_TESTS_CAMERA_DATABASE_H_
#define VALTCV_TESTS_CAMERA_DATABASE_H_

#include <gtest/gtest.h>

#include <string>

#include "database.h"
#include "fixture_store.h"
#include "tests/support/temp_dir.h"

namespace valtcv::test {

class CameraDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDatabase(dir_.Path("cv.db"), true);
    ASSERT_TRUE(StoreCamera({1, "Front", storage_path(), {}}));
  }
  void TearDown() override { UseDatabase(kDatabasePath, false); }

  std::string storage_path() const { return dir_.Path("cam1"); }

  // Stores an event of camera 1 with its video file of `size` bytes.
  int AddEvent(long long start, long long stop, const std::string& path, long long size = 0) {
    EventRecord event;
    event.camera_id = 1;
    event.start_time = start;
    event.stop_time = stop;
    event.path = path;
    event.size = size;
    EXPECT_TRUE(WriteVideoFile(storage_path() + "/" + path, size));
    return StoreEvent(event);
  }

  valt::test::TempDir dir_;
};

}  // namespace valtcv::test

#endif  // VALTCV_TESTS_CAMERA_DATABASE_H_
