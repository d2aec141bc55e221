// The simulated device the event.cgi tests run in: its camera database and
// video files on "/volume1", its live configuration, and event.cgi run as the
// web server runs it.
#ifndef VALT_EVENT_CGI_TESTS_DEVICE_H_
#define VALT_EVENT_CGI_TESTS_DEVICE_H_

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace event_cgi::test {

using valt::test::ProcessResult;
using valt::test::RunTool;

// The redirect every redirecting action answers with.
inline constexpr char kRedirect[] = "Status: 302 Found\r\nLocation: /camvara/cgi/event.cgi\r\n\r\n";
inline constexpr char kCameraDb[] = "/volume1/@camvara/cv.db";
// Storage path of camera 1, the cameras' common storage.
inline constexpr char kStorage[] = "/volume1/cams/c1";

// Aborts the test program unless it runs inside "devsim run": the tests
// write the device's fixed paths.
void RequireDevice();

// Starts every test with an empty camera database and no video files.
void ResetCameras();
void AddCamera(int id, const std::string& storage);
// cvfixture's event keys ("camera=1", "path=a.avi", ...); returns the new id.
int AddEvent(const std::vector<std::string>& keys);
// One query of the camera database through the sqlite3 tool, rows as its
// default output gives them.
std::string QueryCameras(const std::string& sql);

struct CgiRequest {
  std::string query;
  std::string user = "admin";  // REMOTE_USER; empty: unset
  std::string method = "GET";
  std::string body;            // for POST, with its CONTENT_LENGTH
  std::string content_length;  // for POST: empty gives the body's size
  std::string cwd;
  std::string preload;           // LD_PRELOAD; empty: none
  size_t read_limit = SIZE_MAX;  // the client stops reading after so many bytes
  bool keep_output = true;       // false: the answer is only counted
};
// Runs event.cgi with the CGI variables of the request.
ProcessResult RunCgi(const CgiRequest& request);
inline ProcessResult Get(const std::string& query) { return RunCgi({.query = query}); }

// Every file under the given directories with its content, in one text, to
// show that a request changed nothing.
std::string Snapshot(const std::vector<std::string>& dirs);

// The whole path of the built programs.
std::string EventCgiPath();
std::string CvFixturePath();

}  // namespace event_cgi::test

#endif  // VALT_EVENT_CGI_TESTS_DEVICE_H_
