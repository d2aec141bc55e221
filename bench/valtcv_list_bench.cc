// The camera library's event list as the event page reads it (count, list,
// completeness and motion levels of each event of one camera with 10,000
// events) against the same rows read straight through the SQLite C API.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "database.h"
#include "fixture_store.h"
#include "valtcv/valtcv.h"

namespace {

constexpr int kEvents = 10000;
constexpr int kSecondsPerEvent = 60;
constexpr int kInterval = 10;
constexpr int kCapacity = 723;

// A scratch database with one camera and its events, removed at exit.
class ListFixture {
 public:
  ListFixture() {
    char pattern[] = "/tmp/valtcv_bench.XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/cv.db";
    valtcv::UseDatabase(path_, true);
    valtcv::StoreCamera({1, "Front", dir_ + "/cam1", {}});
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* event = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO event (camera_id, cause, start_time, stop_time, video_width, "
                       "video_height, size, frame_count, path) VALUES (1, 2, ?1, ?2, 640, 480, "
                       "1000000, 1500, ?3)",
                       -1, &event, nullptr);
    sqlite3_stmt* motion = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO motion (event_id, levels) VALUES (last_insert_rowid(), ?1)",
                       -1, &motion, nullptr);
    std::string levels(kSecondsPerEvent + 1, '\0');
    for (int i = 0; i < kEvents; ++i) {
      const long long start = 1700000000LL + i * 100LL;
      const std::string name = "2026/12/event" + std::to_string(i) + ".avi";
      sqlite3_bind_int64(event, 1, start);
      sqlite3_bind_int64(event, 2, start + kSecondsPerEvent);
      sqlite3_bind_text(event, 3, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(event);
      sqlite3_reset(event);
      for (size_t s = 0; s < levels.size(); ++s) levels[s] = static_cast<char>((i + s * 37) % 256);
      sqlite3_bind_blob(motion, 1, levels.data(), static_cast<int>(levels.size()), SQLITE_STATIC);
      sqlite3_step(motion);
      sqlite3_reset(motion);
    }
    sqlite3_finalize(event);
    sqlite3_finalize(motion);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~ListFixture() { std::filesystem::remove_all(dir_); }

  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const ListFixture& Fixture() {
  static ListFixture fixture;
  return fixture;
}

void BM_ValtcvEventList(benchmark::State& state) {
  valtcv::UseDatabase(Fixture().path(), false);
  unsigned char levels[kCapacity];
  for (auto _ : state) {
    Camera camera(1);
    const int count = GetEventCount(1, 0, 2000000000, EVENT_CAUSE_ANY);
    std::list<Event> events = GetEvents(0, count, 1, 0, 2000000000, EVENT_CAUSE_ANY);
    long total = 0;
    for (Event& event : events) {
      if (IsEventComplete(camera, event) == 0) continue;
      total += GetMotionLevel(event, camera.GetStoragePath(), kInterval, levels, kCapacity);
    }
    if (total != static_cast<long>(kEvents) * (kSecondsPerEvent / kInterval)) {
      state.SkipWithError("unexpected motion count");
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}

// The peer: one prepared query over the same rows, columns copied out and the
// motion levels grouped inline.
void BM_SqliteEventRows(benchmark::State& state) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(Fixture().path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, camera_id, cause, start_time, stop_time, video_width, "
                     "video_height, size, frame_count, path, archived, recording, motion.levels "
                     "FROM event LEFT JOIN motion ON motion.event_id = event.id WHERE camera_id "
                     "= 1 ORDER BY start_time, id",
                     -1, &query, nullptr);
  unsigned char levels[kCapacity];
  for (auto _ : state) {
    long total = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      long long numbers[12];
      for (int c = 0; c < 12; ++c) numbers[c] = sqlite3_column_int64(query, c);
      const std::string path(reinterpret_cast<const char*>(sqlite3_column_text(query, 9)));
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(query, 12));
      const int size = sqlite3_column_bytes(query, 12);
      const long long groups = (numbers[4] - numbers[3] + kInterval - 1) / kInterval;
      std::fill(levels, levels + groups, 0);
      for (int s = 0; s < size; ++s) {
        const long long g = std::min<long long>(s / kInterval, groups - 1);
        levels[g] = std::max(levels[g], blob[s]);
      }
      total += groups;
      benchmark::DoNotOptimize(path.data());
    }
    sqlite3_reset(query);
    benchmark::DoNotOptimize(total);
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kEvents);
}

BENCHMARK(BM_ValtcvEventList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteEventRows)->Unit(benchmark::kMillisecond);

}  // namespace
