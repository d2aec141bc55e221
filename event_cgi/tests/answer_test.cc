// event.cgi as the web server runs it, inside a simulated device: every
// action's answer byte for byte, and what each action leaves in the camera
// database and the live configuration.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valt/conf.h>
#include <valt/lock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_cgi/tests/device.h"
#include "tests/support/lock_test_util.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

using valt::test::ReadFile;

// Camera 1 with the events 7, 12 and 13, each with a small video file.
class EventCgiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCameras();
    AddCamera(1, kStorage);
    for (const int id : {7, 12, 13}) {
      const std::string name = std::string("e").append(std::to_string(id)).append(".avi");
      AddEvent({"id=" + std::to_string(id), "camera=1", "start=" + std::to_string(1000 + id),
                "stop=" + std::to_string(1005 + id), "path=" + name, "size=10"});
    }
  }
  static std::string EventIds() { return QueryCameras("SELECT id FROM event ORDER BY id"); }
  static std::string Archived() {
    return QueryCameras("SELECT id, archived FROM event ORDER BY id");
  }
  static std::string Log() {
    return QueryCameras(
        "SELECT printf('%x', type), text1, text2, text3, text4 FROM log ORDER BY id");
  }
};

TEST_F(EventCgiTest, UnauthorisedOrUnknownActionsWriteNothingAndChangeNothing) {
  const std::vector<CgiRequest> requests = {
      {.query = "action=delete_one&eventid=7", .user = ""},
      {.query = "action=delete&eventid=7%2012", .user = ""},
      {.query = "action=set_rpp&rows_per_page=9", .user = ""},
      {.query = "action=player_get_progress&timestamp=1", .user = ""},
      {.query = "action=archive&eventid=7", .user = ""},
      {.query = "action=clear_archive&eventid=7", .user = ""},
      {.query = "action=reload_event&camera=1&start=0&stop=5000&interval=1", .user = ""},
      {.query = "action=download&eventid=7", .user = ""},
      {.query = "action=Delete&eventid=7"},
      {.query = "action=delete%20&eventid=7"},
      {.query = "action=DOWNLOAD&eventid=7"},
      {.query = "action=set_RPP&rows_per_page=9"},
      {.query = "action=&eventid=7"},
      {.query = "eventid=7"},
      {.query = ""},
  };
  const std::string before = Snapshot({"/etc", "/volume1"});
  for (const CgiRequest& request : requests) {
    SCOPED_TRACE(request.query + " user=" + request.user);
    const ProcessResult result = RunCgi(request);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(Snapshot({"/etc", "/volume1"}), before);
}

TEST_F(EventCgiTest, DeleteTakesOneIdOrABlankSeparatedList) {
  struct Case {
    const char* query;
    const char* remaining;
  };
  const Case cases[] = {
      {"action=delete_one&eventid=12", "7\n13\n"},
      {"action=delete&eventid=7%2012", "13\n"},
      {"action=delete&eventid=7+12", "13\n"},
      {"action=delete&eventid=7%2012%20", "13\n"},  // 7, 12 and an id 0
      {"action=delete&eventid=%207", "12\n13\n"},   // 0 and 7
      {"action=delete", "7\n12\n13\n"},             // the single id 0
      {"action=delete&eventid=seven", "7\n12\n13\n"},
      {"action=delete_one&eventid=x12", "7\n12\n13\n"},
      {"action=delete_one&eventid=12abc", "7\n13\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    SetUp();
    const ProcessResult result = Get(c.query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, kRedirect);
    EXPECT_EQ(EventIds(), c.remaining);
  }
  // The deleted event's video file goes with it.
  EXPECT_FALSE(std::filesystem::exists(std::string(kStorage) + "/e12.avi"));
  EXPECT_TRUE(std::filesystem::exists(std::string(kStorage) + "/e7.avi"));
}

TEST_F(EventCgiTest, ArchiveLogsOnlyEventsThatBecomeArchived) {
  struct Case {
    const char* query;
    const char* archived_before;  // SQL run before the request
    const char* archived;
    const char* log;
  };
  const char* kNone = "SELECT 1";
  const Case cases[] = {
      // Trimmed first: blanks and line ends around the list are not ids.
      {"action=archive&eventid=%20%207%2012%0D%0A", kNone, "7|1\n12|1\n13|0\n",
       "13300022|e7.avi|||\n13300022|e12.avi|||\n"},
      // Two blanks inside give an id 0 between. It names no event, which
      // reads as not archived, so the log gets an entry without a path.
      {"action=archive&eventid=7%20%2012", kNone, "7|1\n12|1\n13|0\n",
       "13300022|e7.avi|||\n13300022||||\n13300022|e12.avi|||\n"},
      {"action=archive&eventid=%227%2013%22", kNone, "7|1\n12|0\n13|1\n",
       "13300022|e7.avi|||\n13300022|e13.avi|||\n"},
      {"action=archive&eventid=7%2012", "UPDATE event SET archived = 1 WHERE id = 7",
       "7|1\n12|1\n13|0\n", "13300022|e12.avi|||\n"},
      {"action=clear_archive&eventid=7%2012", "UPDATE event SET archived = 1", "7|0\n12|0\n13|1\n",
       ""},
      {"action=archive", kNone, "7|0\n12|0\n13|0\n", "13300022||||\n"},
      {"action=clear_archive", "UPDATE event SET archived = 1", "7|1\n12|1\n13|1\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    SetUp();
    QueryCameras(c.archived_before);
    const ProcessResult result = Get(c.query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, kRedirect);
    EXPECT_EQ(Archived(), c.archived);
    EXPECT_EQ(Log(), c.log);
  }
}

TEST_F(EventCgiTest, SetRowsPerPageStoresTheQuotedValueAndRedirects) {
  struct Case {
    CgiRequest request;
    const char* config;
  };
  const char* kOld = "unique=\"valtorix\"\ncv_event_rows=\"10\"\nlang=\"enu\"\n";
  const Case cases[] = {
      {{.query = "action=set_rpp&rows_per_page=25"},
       "unique=\"valtorix\"\ncv_event_rows=\"25\"\nlang=\"enu\"\n"},
      {{.query = "action=set_rpp"}, "unique=\"valtorix\"\ncv_event_rows=\"\"\nlang=\"enu\"\n"},
      {{.method = "POST", .body = "action=set_rpp&rows_per_page=50"},
       "unique=\"valtorix\"\ncv_event_rows=\"50\"\nlang=\"enu\"\n"},
      // A value that would split the line is refused; the old setting stays.
      {{.query = "action=set_rpp&rows_per_page=25%0Aadmin=1"}, kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.query + c.request.body);
    std::ofstream("/etc/valtinfo.conf", std::ios::trunc) << kOld;
    const ProcessResult result = RunCgi(c.request);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, kRedirect);
    EXPECT_EQ(ReadFile("/etc/valtinfo.conf"), c.config);
  }
  // A missing file is created with the one line.
  std::filesystem::remove("/etc/valtinfo.conf");
  EXPECT_EQ(Get("action=set_rpp&rows_per_page=5").out, kRedirect);
  EXPECT_EQ(ReadFile("/etc/valtinfo.conf"), "cv_event_rows=\"5\"\n");
}

// The other writers of the live configuration change it under the
// configuration lock; set_rpp requests beside them lose none of their keys.
TEST_F(EventCgiTest, SetRowsPerPageKeepsTheKeysOfLockedWritersBesideIt) {
  constexpr int kWriters = 4;
  constexpr int kKeysEach = 100;
  constexpr int kRequesters = 4;
  const auto key = [](int writer, int n) {
    return "writer" + std::to_string(writer) + "_" + std::to_string(n);
  };
  std::ofstream("/etc/valtinfo.conf", std::ios::trunc) << "cv_event_rows=\"10\"\n";
  std::vector<std::unique_ptr<valt::test::Child>> writers;
  writers.reserve(kWriters);
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.push_back(std::make_unique<valt::test::Child>([&key, writer] {
      for (int n = 0; n < kKeysEach; ++n) {
        ASSERT_EQ(VALTINFOSetKeyValue(key(writer, n).c_str(), "1"), 0);
        // A pause between changes leaves the lock free most of the time and
        // keeps the writers going for a while, however fast the build.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }));
  }
  std::atomic<bool> writing = true;
  std::atomic<int> requests = 0;
  std::vector<std::thread> requesters;
  requesters.reserve(kRequesters);
  for (int i = 0; i < kRequesters; ++i) {
    requesters.emplace_back([&writing, &requests] {
      while (writing) {
        EXPECT_EQ(Get("action=set_rpp&rows_per_page=25").out, kRedirect);
        ++requests;
      }
    });
  }
  for (const auto& writer : writers) EXPECT_TRUE(writer->Wait());
  writing = false;
  for (std::thread& requester : requesters) requester.join();
  EXPECT_GE(requests, 2 * kRequesters);  // the requests ran beside the writers

  const std::string config = ReadFile("/etc/valtinfo.conf");
  int lost = 0;
  std::string first_lost;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int n = 0; n < kKeysEach; ++n) {
      if (config.find(key(writer, n) + "=\"1\"\n") != std::string::npos) continue;
      if (lost++ == 0) first_lost = key(writer, n);
    }
  }
  EXPECT_EQ(lost, 0) << "first lost: " << first_lost;
  EXPECT_NE(config.find("cv_event_rows=\"25\"\n"), std::string::npos);
}

// A request that cannot have the configuration lock within its wait leaves
// the file as it is and still answers with the redirect.
TEST_F(EventCgiTest, SetRowsPerPageWithoutTheLockChangesNothing) {
  const char* kOld = "cv_event_rows=\"10\"\n";
  std::ofstream("/etc/valtinfo.conf", std::ios::trunc) << kOld;
  valt::test::LockHolder holder(VALT_LOCK_MASK_VALTINFO_EX);
  ASSERT_EQ(holder.result(), 0);
  const ProcessResult result = Get("action=set_rpp&rows_per_page=25");
  EXPECT_TRUE(result.ExitedWithZero());
  EXPECT_EQ(result.out, kRedirect);
  EXPECT_EQ(ReadFile("/etc/valtinfo.conf"), kOld);
}

TEST_F(EventCgiTest, PlayerProgressIsTheBareNumber) {
  RunTool({CvFixturePath(), "progress", "timestamp=1765540000123", "value=42"});
  RunTool({CvFixturePath(), "progress", "timestamp=1765540000124", "value=-7"});
  struct Case {
    const char* query;
    const char* answer;
  };
  const Case cases[] = {
      {"action=player_get_progress&timestamp=1765540000123",
       "Content-type: text/html; charset=utf-8\n\n42"},
      {"action=player_get_progress&timestamp=1765540000124",
       "Content-type: text/html; charset=utf-8\n\n0"},
      // No progress recorded for the stamp.
      {"action=player_get_progress&timestamp=5", "Content-type: text/html; charset=utf-8\n\n0"},
      {"action=player_get_progress&timestamp=%201765540000123junk",
       "Content-type: text/html; charset=utf-8\n\n42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const ProcessResult result = Get(c.query);
    EXPECT_TRUE(result.ExitedWithZero());
    EXPECT_EQ(result.out, c.answer);
  }
}

// Malformed, overlong and non-numeric input is read as the C library reads
// it: no crash, and no file changes but the one the action writes.
TEST_F(EventCgiTest, BadInputNeitherCrashesNorTouchesOtherFiles) {
  const std::string long_digits(100000, '7');
  const std::string long_text(100000, 'x');
  struct Case {
    CgiRequest request;
    const char* answer;
    bool changes_database;  // the archive action logs even an id that names no event
  };
  const Case cases[] = {
      {{.query = "action=reload_event&camera=%zz&start=%&stop=%4"}, "", false},
      {{.query = "action=reload_event&camera=1x&start=abc&stop=%2B%2D5&interval=%00"},
       "Content-type: text/xml\n\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<eventarray>\n</eventarray>\n",
       false},
      {{.query = "action=reload_event&camera=99999999999999999999&" + long_text + "=1"}, "", false},
      {{.query = "action=delete&eventid=%G1%201%"}, kRedirect, false},
      {{.query = "action=delete_one&eventid=" + long_digits}, kRedirect, false},
      {{.query = "action=delete&eventid=-7%20" + long_text}, kRedirect, false},
      {{.query = "action=download&eventid=-1"}, kRedirect, false},
      {{.query = "action=download&eventid=99999999999999999999"}, kRedirect, false},
      {{.query = "action=player_get_progress&timestamp=99999999999999999999999"},
       "Content-type: text/html; charset=utf-8\n\n0",
       false},
      {{.query = "action=archive&eventid=abc%20def"}, kRedirect, true},
      {{.query = "action=%%%&eventid=7"}, "", false},
      {{.method = "POST", .body = "action=delete_one&eventid=" + long_digits}, kRedirect, false},
      // A body shorter or longer than declared, or a declared length that is
      // no number, is read as far as it goes or not at all.
      {{.method = "POST", .body = "action=delete_one&eventid=99", .content_length = "100000"},
       kRedirect,
       false},
      {{.method = "POST", .body = "action=delete_one&eventid=7", .content_length = "-5"},
       "",
       false},
      {{.method = "POST", .body = "action=delete_one&eventid=7", .content_length = "abc"},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.query.substr(0, 80) + c.request.body.substr(0, 80));
    const std::string files = Snapshot({"/etc", kStorage});
    const std::string database = Snapshot({"/volume1/@camvara"});
    const ProcessResult result = RunCgi(c.request);
    EXPECT_TRUE(result.ExitedWithZero()) << result.status;
    EXPECT_EQ(result.out, c.answer);
    EXPECT_EQ(Snapshot({"/etc", kStorage}), files);
    if (!c.changes_database) {
      EXPECT_EQ(Snapshot({"/volume1/@camvara"}), database);
    }
  }
  EXPECT_EQ(EventIds(), "7\n12\n13\n");
}

}  // namespace
}  // namespace event_cgi::test
