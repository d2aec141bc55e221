/*
 * Checks two things against a test database: the progress lookup, keyed by a playback time stamp,
 * and the append-only log of archive events.
 */
#include <ctime>

#include "camera_database.h"

namespace valtcv::test {
namespace {

TEST_F(CameraDatabaseTest, ProgressIsReadByTheTimeStampOfItsPlayback) {
  ASSERT_TRUE(StoreProgress(1700000000123LL, 42));
  ASSERT_TRUE(StoreProgress(7, 250));
  ASSERT_TRUE(StoreProgress(8, -20));
  EXPECT_EQ(ProgressIndicator(1700000000123LL, false).Get(), 42);
  // The stored key 1700000000123 needs more than 32 bits and still matches. A key one greater
  // finds nothing, so the lookup is exact.
  EXPECT_EQ(ProgressIndicator(1700000000124LL, false).Get(), -1);
  // A stored 250 reads as 100, and a stored -20 reads as -1, the same as having no record.
  EXPECT_EQ(ProgressIndicator(7, false).Get(), 100);
  EXPECT_EQ(ProgressIndicator(8, false).Get(), -1);

  // Readers record nothing; the player's side starts at 0 and keeps progress.
  EXPECT_EQ(ProgressIndicator(9, false).Get(), -1);
  EXPECT_EQ(ProgressIndicator(9, true).Get(), 0);
  ASSERT_TRUE(StoreProgress(9, 30));
  EXPECT_EQ(ProgressIndicator(9, true).Get(), 30);
}

TEST_F(CameraDatabaseTest, LogEntriesAreAppendedWithTypeTextsAndTime) {
  const long long before = std::time(nullptr);
  EXPECT_EQ(CVLog(CV_LOG_EVENT_ARCHIVED, "2026/a.avi", "", "", ""), 0);
  // Text that looks like SQL is stored verbatim, and null texts read back as empty strings.
  EXPECT_EQ(CVLog(CV_LOG_EVENT_ARCHIVED, "b'; DROP TABLE log; --", nullptr, "x", nullptr), 0);
  Query rows("SELECT time, type, text1, text2, text3, text4 FROM log ORDER BY id");
  ASSERT_EQ(rows.Step(), SQLITE_ROW);
  // The entry's time is in seconds and falls between the two clock reads taken around the call.
  EXPECT_GE(rows.Int(0), before);
  EXPECT_LE(rows.Int(0), std::time(nullptr));
  EXPECT_EQ(rows.Int(1), 0x13300022);
  EXPECT_EQ(rows.Text(2), "2026/a.avi");
  EXPECT_EQ(rows.Text(3) + rows.Text(4) + rows.Text(5), "");
  ASSERT_EQ(rows.Step(), SQLITE_ROW);
  EXPECT_EQ(rows.Text(2), "b'; DROP TABLE log; --");
  EXPECT_EQ(rows.Text(3), "");
  EXPECT_EQ(rows.Text(4), "x");
  EXPECT_EQ(rows.Step(), SQLITE_DONE);
}

}  // namespace
}  // namespace valtcv::test
