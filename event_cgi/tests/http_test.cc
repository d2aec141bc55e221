// End to end: event.cgi behind lighttpd (mod_cgi, mod_auth with the device's
// plain user file) on a loopback port of a simulated device, queried with curl.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/fd.h"
#include "event_cgi/tests/device.h"
#include "event_cgi/tests/web_server.h"
#include "tests/support/temp_dir.h"

namespace event_cgi::test {
namespace {

using valt::test::ReadFile;

class HttpTest : public ServedTest {
 protected:
  // Event 7 is 5000000 bytes, far more than the 100000 the hang-up test reads. Progress 77 answers
  // 64, and the rows setting starts at 10 so a set_rpp change is visible.
  void SetUp() override {
    ResetCameras();
    AddCamera(1, kStorage);
    AddEvent({"id=7", "camera=1", "start=1000", "stop=1002", "path=a.avi", "size=5000000",
              "motion=4,5,6"});
    AddEvent({"id=8", "camera=1", "start=1100", "stop=1101", "path=b.avi", "size=10"});
    RunTool({CvFixturePath(), "progress", "timestamp=77", "value=64"});
    std::ofstream("/etc/valtinfo.conf", std::ios::trunc) << "cv_event_rows=\"10\"\n";
  }
};

TEST_F(HttpTest, WithoutValidCredentialsTheServerRefusesAndTheCgiNeverRuns) {
  // The tree is captured before any refused request and compared at the end, so a state change by
  // any of the actions fails the test.
  const std::string before = Snapshot({"/etc", "/volume1"});
  // Each entry is user:password: none, a wrong password, an unknown user and an empty password.
  for (const char* user : {"", "admin:wrong", "nobody:s3cret", "admin:"}) {
    SCOPED_TRACE(user);
    // The first two queries would change the config or the database if event.cgi ran.
    for (const char* query : {"action=set_rpp&rows_per_page=99", "action=delete_one&eventid=7",
                              "action=reload_event&camera=1&start=0&stop=5000&interval=1"}) {
      SCOPED_TRACE(query);
      const HttpAnswer answer = Fetch(query, user);
      EXPECT_EQ(answer.code, "401");
      EXPECT_NE(answer.headers.find("WWW-Authenticate: Basic realm=\"Valtbox\""),
                std::string::npos);
    }
  }
  EXPECT_EQ(Snapshot({"/etc", "/volume1"}), before);
}

TEST_F(HttpTest, EveryActionWorksThroughTheServer) {
  const std::string list_query = "action=reload_event&camera=1&start=0&stop=5000&interval=1";
  const HttpAnswer list = Fetch(list_query);
  EXPECT_EQ(list.code, "200");
  EXPECT_TRUE(HasHeader(list, "Content-type: text/xml")) << list.headers;
  // The body is the program's own, unchanged by the server.
  const std::string direct = Get(list_query).out;
  // The direct run's output starts with CGI headers ended by a blank line. Everything after the
  // first "\n\n" must match the body the server sent.
  EXPECT_EQ(list.body, direct.substr(direct.find("\n\n") + 2));
  EXPECT_NE(list.body.find("  <id>8</id>\n"), std::string::npos);

  const HttpAnswer progress = Fetch("action=player_get_progress&timestamp=77");
  EXPECT_EQ(progress.code, "200");
  EXPECT_TRUE(HasHeader(progress, "Content-type: text/html; charset=utf-8"));
  EXPECT_EQ(progress.body, "64");

  const HttpAnswer download = Fetch("action=download&eventid=7");
  EXPECT_EQ(download.code, "200");
  EXPECT_TRUE(HasHeader(download, "Content-Type: video/avi"));
  EXPECT_TRUE(HasHeader(download, "Content-Disposition: attachment; filename=\"a.avi\""));
  EXPECT_TRUE(HasHeader(download, "Content-Length: 5000000"));
  // The first 64 characters of sha256sum's output are the hex digest. They compare the saved
  // download with the stored a.avi without holding 5000000 bytes in the test.
  EXPECT_EQ(RunTool({"/usr/bin/sha256sum", "/tmp/http.body"}).substr(0, 64),
            RunTool({"/usr/bin/sha256sum", std::string(kStorage) + "/a.avi"}).substr(0, 64));

  const HttpAnswer set_rpp = Fetch("action=set_rpp&rows_per_page=33");
  EXPECT_EQ(set_rpp.code, "302");
  EXPECT_TRUE(HasHeader(set_rpp, "Location: /camvara/cgi/event.cgi"));
  // set_rpp rewrites the whole line, turning the 10 from SetUp into 33.
  EXPECT_EQ(ReadFile("/etc/valtinfo.conf"), "cv_event_rows=\"33\"\n");

  // The archive element of event 8 in the next list.
  const auto archive_of_8 = [&list_query] {
    // The search starts at event 8's id and name lines, so the archive line found belongs to it
    // and not to event 7. A missing event returns a text the expectations show.
    const std::string body = Fetch(list_query).body;
    const size_t event = body.find("  <id>8</id>\n  <name>b.avi</name>\n");
    if (event == std::string::npos) return std::string("no event 8");
    const size_t archive = body.find("  <archive>", event);
    return body.substr(archive, body.find('\n', archive) - archive);
  };
  EXPECT_EQ(archive_of_8(), "  <archive>0</archive>");
  EXPECT_EQ(Fetch("action=archive&eventid=8").code, "302");
  EXPECT_EQ(archive_of_8(), "  <archive>1</archive>");
  EXPECT_EQ(Fetch("action=clear_archive&eventid=8").code, "302");
  EXPECT_EQ(archive_of_8(), "  <archive>0</archive>");

  // Event 8 goes by delete and event 7 by delete_one. After both, the list is the empty array.
  EXPECT_EQ(Fetch("action=delete&eventid=8").code, "302");
  const HttpAnswer after = Fetch(list_query);
  EXPECT_EQ(after.body.find("<id>8</id>"), std::string::npos);
  EXPECT_NE(after.body.find("<id>7</id>"), std::string::npos);
  EXPECT_EQ(Fetch("action=delete_one&eventid=7").code, "302");
  EXPECT_EQ(Fetch(list_query).body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<eventarray>\n</eventarray>\n");
}

// A client that reads part of a download and hangs up leaves the server
// answering the next request.
TEST_F(HttpTest, AClientThatHangsUpMidDownloadLeavesTheServerHealthy) {
  // Three rounds show that repeated hang-ups leave the server working, not just the first.
  for (int round = 0; round < 3; ++round) {
    valt::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kWebPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // "admin:s3cret" in Base64.
    const std::string request =
        "GET /camvara/cgi/event.cgi?action=download&eventid=7 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Authorization: Basic YWRtaW46czNjcmV0\r\n\r\n";
    ASSERT_EQ(write(fd.get(), request.data(), request.size()),
              static_cast<ssize_t>(request.size()));
    char buffer[16384];
    size_t got = 0;
    // Reading stops after at least 100000 bytes, well short of the 5000000-byte body. ASSERT_GT
    // fails if the server closes first.
    while (got < 100000) {
      const ssize_t n = read(fd.get(), buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got += static_cast<size_t>(n);
    }
    // Closing here drops the connection with most of the body unsent.
    fd.reset();
    EXPECT_TRUE(server_->Healthy());
    // A real request after the hang-up shows the server still runs event.cgi and answers.
    const HttpAnswer next = Fetch("action=player_get_progress&timestamp=77");
    EXPECT_EQ(next.code, "200");
    EXPECT_EQ(next.body, "64");
  }
}

}  // namespace
}  // namespace event_cgi::test
