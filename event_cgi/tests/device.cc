/*
 * Helpers for tests that run inside a simulated device. They set up camera data with the cvfixture
 * tool, read it back through sqlite3, run event.cgi with a CGI environment and capture /etc or
 * /volume1 as text. ResetCameras checks for the device first, removes both camera trees and then
 * runs cvfixture's init, so the cameras and events added afterwards start from that state. RunCgi
 * turns each CgiRequest field into environment variables and process options, and Snapshot lets a
 * test compare a tree before and after a request.
 */
#include "event_cgi/tests/device.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace event_cgi::test {

// Both paths come from the EVENT_CGI_PATH and CVFIXTURE_PATH macros set when this file is
// compiled.
std::string EventCgiPath() { return EVENT_CGI_PATH; }
std::string CvFixturePath() { return CVFIXTURE_PATH; }

void RequireDevice() {
  struct stat status {};
  // Only the marker file's existence is checked. Aborting stops the whole program before any test
  // writes the device's fixed paths on a host.
  if (stat("/dev/.devsim", &status) != 0) {
    std::fputs("run this test inside \"devsim run\": it writes the device's fixed paths\n", stderr);
    std::abort();
  }
}

void ResetCameras() {
  RequireDevice();
  std::filesystem::remove_all("/volume1/@camvara");
  std::filesystem::remove_all("/volume1/cams");
  RunTool({CvFixturePath(), "init"});
}

void AddCamera(int id, const std::string& storage) {
  RunTool({CvFixturePath(), "camera", "id=" + std::to_string(id), "storage=" + storage});
}

int AddEvent(const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {CvFixturePath(), "event"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  // cvfixture prints the new id, and atoi stops at the trailing newline: "12\n" gives 12. Output
  // that is not a number gives 0.
  return std::atoi(RunTool(argv).c_str());
}

std::string QueryCameras(const std::string& sql) {
  // "-init /dev/null" makes sqlite3 read an empty startup file instead of the user's own, so rows
  // come in its default format.
  return RunTool({"/usr/bin/sqlite3", "-init", "/dev/null", kCameraDb, sql});
}

ProcessResult RunCgi(const CgiRequest& request) {
  std::vector<std::string> env = {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=" + request.method,
                                  "QUERY_STRING=" + request.query,
                                  "SCRIPT_NAME=/camvara/cgi/event.cgi"};
  // An empty user leaves REMOTE_USER unset, as for a request without login.
  if (!request.user.empty()) env.push_back("REMOTE_USER=" + request.user);
  if (!request.preload.empty()) {
    env.push_back("LD_PRELOAD=" + request.preload);
    // A sanitizer build's runtime need not come first then.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  if (request.method == "POST") {
    // A set content_length may disagree with the body. Left empty, a body "a=1" gives
    // CONTENT_LENGTH=3.
    env.push_back("CONTENT_LENGTH=" + (request.content_length.empty()
                                           ? std::to_string(request.body.size())
                                           : request.content_length));
    env.push_back("CONTENT_TYPE=application/x-www-form-urlencoded");
  }
  return valt::test::RunProcess(
      {EventCgiPath()},
      {.env = env,
       .in = request.body,
       .cwd = request.cwd,
       .out = request.keep_output ? valt::test::Output::kCapture : valt::test::Output::kDrop,
       .read_limit = request.read_limit});
}

std::string Snapshot(const std::vector<std::string>& dirs) {
  std::ostringstream out;
  for (const std::string& dir : dirs) {
    if (!std::filesystem::exists(dir)) continue;
    std::vector<std::filesystem::path> paths;
    // The iterator's order is unspecified, so the paths are sorted to make two snapshots of an
    // unchanged tree equal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      out << path.string() << "\n";
      // is_regular_file follows links, so a link to a file adds the target's bytes. Directories
      // are listed by name only.
      if (!std::filesystem::is_regular_file(path)) continue;
      std::ifstream in(path, std::ios::binary);
      out << in.rdbuf() << "\n";
    }
  }
  return out.str();
}

}  // namespace event_cgi::test
