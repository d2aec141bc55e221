// event.cgi against named peers, inside a simulated device whose directory
// lies on disk, as it holds a 1 GiB video file (run it with
// "devsim run --dir DIR -- event_cgi_bench"):
//  - the XML list of one camera's 10,000 events (30 motion levels each), as a
//    whole process, against the sqlite3 command-line tool listing the same
//    rows with their levels (as hex) from the same database;
//  - a 1 GiB download through lighttpd and event.cgi, against lighttpd
//    sending the same file statically (bytes per second, both through curl);
//  - the peak memory of event.cgi sending 64 MiB and 1 GiB straight into a
//    pipe (the counter max_rss_kib), which must not grow with the file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "event_cgi/tests/device.h"
#include "event_cgi/tests/web_server.h"
#include "tests/support/process.h"

namespace {

using event_cgi::test::CgiRequest;
using valt::test::ProcessResult;

// The peers and the tools run with an empty environment.
ProcessResult RunBare(const std::vector<std::string>& argv) {
  return valt::test::RunProcess(argv, {.env = std::vector<std::string>{}});
}

constexpr int kEvents = 10000;
constexpr long long kGiB = 1LL << 30;
constexpr char kListQuery[] = "action=reload_event&camera=1&start=0&stop=2000000000&interval=1";

void Die(const char* what) {
  std::fprintf(stderr, "event_cgi_bench: %s\n", what);
  std::exit(1);
}

// Camera 1 with 10,000 complete events of 30 seconds, one motion level per
// second, and two video files: event 1 of 1 GiB (also served statically) and
// event 2 of 64 MiB.
void MakeCameraOnce() {
  static bool made = false;
  if (made) return;
  made = true;
  event_cgi::test::ResetCameras();
  event_cgi::test::AddCamera(1, event_cgi::test::kStorage);
  event_cgi::test::QueryCameras(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kEvents) +
      ") INSERT INTO event (id, camera_id, cause, start_time, stop_time, video_width, "
      "video_height, size, frame_count, path) SELECT i, 1, 2, 1000000 + i * 60, 1000000 + i * 60 "
      "+ 30, 640, 480, 100000, 750, printf('2026/12/%05d.avi', i) FROM n;"
      "INSERT INTO motion (event_id, levels) SELECT id, randomblob(30) FROM event;");
  const std::string big = std::string(event_cgi::test::kStorage) + "/2026/12/00001.avi";
  const std::string small = std::string(event_cgi::test::kStorage) + "/2026/12/00002.avi";
  std::filesystem::create_directories(std::filesystem::path(big).parent_path());
  for (const auto& [path, size] : {std::pair{big, kGiB}, std::pair{small, kGiB / 16}}) {
    if (RunBare({"/usr/bin/truncate", "-s", std::to_string(size), path}).status != 0) {
      Die("cannot make a video file");
    }
  }
  // Real blocks, not a hole, so that both roads read the disk's page cache.
  RunBare({"/bin/dd", "if=/dev/urandom", "of=" + big, "bs=1M", "count=1024", "conv=notrunc",
           "status=none"});
  std::filesystem::create_directories("/volume1/www");
  std::filesystem::remove("/volume1/www/big.avi");
  std::filesystem::create_hard_link(big, "/volume1/www/big.avi");
}

void BM_EventList_EventCgi(benchmark::State& state) {
  MakeCameraOnce();
  size_t bytes = 0;
  for (auto _ : state) {
    const ProcessResult result = event_cgi::test::Get(kListQuery);
    if (!result.ExitedWithZero() || result.out.size() < 1000000) Die("the list failed");
    bytes = result.out.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EventList_EventCgi)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EventList_Sqlite3Peer(benchmark::State& state) {
  MakeCameraOnce();
  const std::string sql =
      "SELECT e.id, e.path, e.cause, e.start_time, e.stop_time, e.video_width, e.video_height, "
      "e.size, e.frame_count, e.archived, hex(m.levels) FROM event e LEFT JOIN motion m ON "
      "m.event_id = e.id WHERE e.camera_id = 1 AND e.start_time <= 2000000000 AND "
      "e.stop_time >= 0 AND e.recording = 0 ORDER BY e.start_time, e.id;";
  size_t bytes = 0;
  for (auto _ : state) {
    const ProcessResult result =
        RunBare({"/usr/bin/sqlite3", "-init", "/dev/null", event_cgi::test::kCameraDb, sql});
    if (!result.ExitedWithZero() || result.out.size() < 1000000) Die("sqlite3 failed");
    bytes = result.out.size();
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EventList_Sqlite3Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

event_cgi::test::WebServer& Server() {
  static auto* server =
      new event_cgi::test::WebServer(event_cgi::test::EventCgiPath(), "admin:s3cret\n");
  if (!server->running()) Die("lighttpd did not start");
  return *server;
}

void Fetch(benchmark::State& state, const std::string& url) {
  MakeCameraOnce();
  Server();
  for (auto _ : state) {
    const ProcessResult result = RunBare({"/usr/bin/curl", "-sS", "-u", "admin:s3cret", "-o",
                                          "/dev/null", "-w", "%{size_download}", url});
    if (!result.ExitedWithZero() || result.out != std::to_string(kGiB)) Die("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGiB);
}

void BM_Download1GiB_ThroughEventCgi(benchmark::State& state) {
  Fetch(state, std::string(event_cgi::test::kEventCgiUrl) + "?action=download&eventid=1");
}
BENCHMARK(BM_Download1GiB_ThroughEventCgi)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Download1GiB_LighttpdStaticPeer(benchmark::State& state) {
  Fetch(state, std::string(event_cgi::test::kStaticUrl) + "big.avi");
}
BENCHMARK(BM_Download1GiB_LighttpdStaticPeer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// event.cgi alone, its answer read and dropped: event 1 is 1 GiB, event 2 64 MiB.
void BM_DownloadPeakMemory(benchmark::State& state) {
  MakeCameraOnce();
  long rss = 0;
  for (auto _ : state) {
    CgiRequest request{.query = "action=download&eventid=" + std::to_string(state.range(0))};
    request.keep_output = false;
    const ProcessResult result = event_cgi::test::RunCgi(request);
    if (!result.ExitedWithZero()) Die("download failed");
    rss = result.max_rss_kib;
  }
  state.counters["max_rss_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_DownloadPeakMemory)
    ->Arg(2)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
