// Get and put of 100,000 records through the database layer, against the same
// calls made directly on the library's dbopen handle, on the same files; and
// the open of a file of 1,000 or 100,000 records, which the layer checks page
// by page before the library opens it.
#include <benchmark/benchmark.h>
#include <db_185.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <valt/db.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;

struct Record {
  std::string key;    // upper-cased name with its NUL, as the caches key them
  std::string value;  // an account line with its NUL
};

const std::vector<Record>& Records() {
  static const std::vector<Record> records = [] {
    std::vector<Record> r;
    r.reserve(kRecords);
    char text[128];
    for (int i = 0; i < kRecords; ++i) {
      std::snprintf(text, sizeof text, "USER%06d", (i * 7919) % kRecords);
      std::string key(text);
      std::snprintf(text, sizeof text,
                    "user%06d:x:%d:100:User %d:/volume1/homes/user%06d:/sbin/nologin", i, 1026 + i,
                    i, i);
      r.push_back({key + '\0', std::string(text) + '\0'});
    }
    return r;
  }();
  return records;
}

// A scratch directory for the run's files, removed at exit.
class Scratch {
 public:
  Scratch() {
    char path[] = "/tmp/bdb-bench.XXXXXX";
    if (mkdtemp(path) == nullptr) std::abort();
    dir_ = path;
  }
  ~Scratch() {
    for (const char* name : {"layer-put.db", "direct-put.db", "filled.db", "small.db"}) {
      unlink((dir_ + "/" + name).c_str());
    }
    rmdir(dir_.c_str());
  }
  // The path of name in the directory, with any earlier file removed.
  std::string FreshPath(const char* name) const {
    const std::string path = dir_ + "/" + name;
    unlink(path.c_str());
    return path;
  }

 private:
  std::string dir_;
};

std::string FreshPath(const char* name) {
  static const Scratch scratch;
  return scratch.FreshPath(name);
}

void BM_PutLayer(benchmark::State& state) {
  const std::vector<Record>& records = Records();  // made before the clock runs
  for (auto _ : state) {
    state.PauseTiming();
    VALTBDB* db = VALTBDbOpen(FreshPath("layer-put.db").c_str(), O_RDWR | O_CREAT, 0);
    state.ResumeTiming();
    for (const Record& r : records) {
      if (VALTBDbSet(db, r.key.data(), static_cast<int>(r.key.size()), r.value.data(),
                     static_cast<int>(r.value.size())) != 0) {
        state.SkipWithError("VALTBDbSet failed");
      }
    }
    state.PauseTiming();
    VALTBDbClose(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_PutDirect(benchmark::State& state) {
  const std::vector<Record>& records = Records();  // made before the clock runs
  for (auto _ : state) {
    state.PauseTiming();
    DB* db = dbopen(FreshPath("direct-put.db").c_str(), O_RDWR | O_CREAT, 0644, DB_BTREE, nullptr);
    state.ResumeTiming();
    for (const Record& r : records) {
      DBT key{const_cast<char*>(r.key.data()), r.key.size()};
      DBT value{const_cast<char*>(r.value.data()), r.value.size()};
      if (db->put(db, &key, &value, 0) != 0) state.SkipWithError("put failed");
    }
    state.PauseTiming();
    db->close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// One file of all records, read by both peers.
const std::string& FilledPath() {
  static const std::string path = [] {
    const std::string p = FreshPath("filled.db");
    VALTBDB* db = VALTBDbOpen(p.c_str(), O_RDWR | O_CREAT, 0);
    for (const Record& r : Records()) {
      VALTBDbSet(db, r.key.data(), static_cast<int>(r.key.size()), r.value.data(),
                 static_cast<int>(r.value.size()));
    }
    VALTBDbClose(db);
    return p;
  }();
  return path;
}

// A file of the first 1,000 records.
const std::string& SmallPath() {
  static const std::string path = [] {
    const std::string p = FreshPath("small.db");
    VALTBDB* db = VALTBDbOpen(p.c_str(), O_RDWR | O_CREAT, 0);
    for (int i = 0; i < 1000; ++i) {
      const Record& r = Records()[i];
      VALTBDbSet(db, r.key.data(), static_cast<int>(r.key.size()), r.value.data(),
                 static_cast<int>(r.value.size()));
    }
    VALTBDbClose(db);
    return p;
  }();
  return path;
}

const std::string& OpenedPath(int64_t records) {
  return records == kRecords ? FilledPath() : SmallPath();
}

void BM_OpenLayer(benchmark::State& state) {
  const std::string& path = OpenedPath(state.range(0));
  for (auto _ : state) {
    VALTBDB* db = VALTBDbOpen(path.c_str(), O_RDONLY, 0);
    if (db == nullptr) state.SkipWithError("VALTBDbOpen failed");
    VALTBDbClose(db);
  }
}

void BM_OpenDirect(benchmark::State& state) {
  const std::string& path = OpenedPath(state.range(0));
  for (auto _ : state) {
    DB* db = dbopen(path.c_str(), O_RDONLY, 0644, DB_BTREE, nullptr);
    if (db == nullptr) state.SkipWithError("dbopen failed");
    db->close(db);
  }
}

void BM_GetLayer(benchmark::State& state) {
  VALTBDB* db = VALTBDbOpen(FilledPath().c_str(), O_RDONLY, 0);
  void* block = nullptr;
  int length = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Record& r : Records()) {
      if (VALTBDbGet(db, r.key.data(), static_cast<int>(r.key.size()), &block, &length) != 0) {
        state.SkipWithError("VALTBDbGet failed");
      }
      bytes += static_cast<size_t>(length);
    }
  }
  benchmark::DoNotOptimize(bytes);
  VALTBDbFree(block);
  VALTBDbClose(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The direct peer copies the value too: the library's item lives only until
// its next call, so every caller must.
void BM_GetDirect(benchmark::State& state) {
  DB* db = dbopen(FilledPath().c_str(), O_RDONLY, 0644, DB_BTREE, nullptr);
  std::vector<char> copy;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const Record& r : Records()) {
      DBT key{const_cast<char*>(r.key.data()), r.key.size()};
      DBT value{};
      if (db->get(db, &key, &value, 0) != 0) state.SkipWithError("get failed");
      copy.assign(static_cast<char*>(value.data), static_cast<char*>(value.data) + value.size);
      bytes += copy.size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  db->close(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_PutLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLayer)->Arg(1000)->Arg(kRecords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenDirect)->Arg(1000)->Arg(kRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
