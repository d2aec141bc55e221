// Looking a user up by name on a device with 10,000 local users: VALTUserGet
// (lock_pw shared, the user cache opened and checked, the user read, closed,
// the lock given back) against glibc's getpwnam reading the same
// "/etc/passwd" (files backend), in the same run; both repeated for their
// medians. The parts of VALTUserGet are measured on their own too, to show
// where its time goes, and so are the cache's build and one dump of it back
// into the account files. The program runs itself inside a fresh simulated
// device ("devsim run"). The open checks each cache file's pages unless it
// found the same file sound before; the "FullCheck" figure forgets those
// verdicts before every open.
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "db/bdb_sound_files.h"
#include "tests/support/bench_in_device.h"
#include "tests/support/bench_scene.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kUsers = 10000;
constexpr int kRepetitions = 5;

std::string Name(int i) { return "user" + std::to_string(10000 + i); }

// The account files of root and kUsers users, dated a minute ago, the
// cache built from them, and the cache's files left long enough for their
// times to settle.
struct Bench {
  std::string error;
  std::vector<std::string> names;
  std::vector<std::string> keys;

  Bench() {
    for (int i = 0; i < kUsers; ++i) {
      names.push_back(Name(i));
      keys.push_back(*valt::user::KeyOf(names.back().c_str()));
    }
    error = valt::test::WriteAccountTexts(valt::test::LocalUsers(kUsers, Name), time(nullptr) - 60);
    if (!error.empty()) return;
    if (!WriteWholeFile("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n")) {
      error = "cannot write /etc/nsswitch.conf";
      return;
    }
    if (VALTUserDBRebuild() != 0) {
      error = "the cache cannot be built";
      return;
    }
    valt::test::LetCacheTimesSettle();
  }
};

Bench& TheBench() { return valt::test::SharedScene<Bench>(); }
bool Ready(benchmark::State& state) { return valt::test::SceneReady<Bench>(state); }

// Each look-up benchmark takes the same random sequence of users.
struct Picker {
  std::mt19937 random{7};
  std::uniform_int_distribution<int> pick{0, kUsers - 1};
  int Next() { return pick(random); }
};

void BM_VALTUserGet(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  VALTUSER* user = nullptr;
  for (auto _ : state) {
    if (VALTUserGet(TheBench().names[picker.Next()].c_str(), &user) != 0) {
      state.SkipWithError("VALTUserGet found no user");
      break;
    }
  }
  VALTUserFree(user);
}
BENCHMARK(BM_VALTUserGet)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_Getpwnam(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  for (auto _ : state) {
    if (getpwnam(TheBench().names[picker.Next()].c_str()) == nullptr) {
      state.SkipWithError("getpwnam found no user");
      return;
    }
  }
}
BENCHMARK(BM_Getpwnam)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The parts of VALTUserGet.
void BM_PartLockUnlock(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (VLIBFileLock(VALT_LOCK_MASK_PW_SH, VALT_LOCK_WAIT) != 0 ||
        VLIBFileUnlock(VALT_LOCK_PW) != 0) {
      state.SkipWithError("the lock failed");
      return;
    }
  }
}
BENCHMARK(BM_PartLockUnlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening the cache checks it against the account files' times.
void BM_PartOpenClose(benchmark::State& state) {
  if (Ready(state)) valt::test::OpenAndClose(state, VALTUserDBOpen, VALTUserDBClose, [] {});
}
BENCHMARK(BM_PartOpenClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with every file's pages checked again at each open, as they are
// after any change of a cache file.
void BM_PartOpenCloseFullCheck(benchmark::State& state) {
  if (Ready(state)) {
    valt::test::OpenAndClose(state, VALTUserDBOpen, VALTUserDBClose, valt::bdb::ForgetSoundFiles);
  }
}
BENCHMARK(BM_PartOpenCloseFullCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The check alone, on an open cache.
void BM_PartStalenessCheck(benchmark::State& state) {
  if (!Ready(state)) return;
  valt::test::OnOpenCache(state, VALTUserDBOpen, VALTUserDBClose, "the cache was not current",
                          [](PVALTUSERDB& db) { return VALTUserDBCheckAndRebuild(&db) == 0; });
}
BENCHMARK(BM_PartStalenessCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reading one user (its passwd, shadow and mail records) from an open cache.
void BM_PartRead(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  VALTUSER* user = nullptr;
  valt::test::OnOpenCache(
      state, VALTUserDBOpen, VALTUserDBClose, "the user cannot be read", [&](PVALTUSERDB& db) {
        return VALTUserDBGet(db, TheBench().keys[picker.Next()].c_str(), &user) == 0;
      });
  VALTUserFree(user);
}
BENCHMARK(BM_PartRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CacheRebuild(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (VALTUserDBRebuild() != 0) {
      state.SkipWithError("the cache cannot be built");
      return;
    }
  }
}
BENCHMARK(BM_CacheRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheDump(benchmark::State& state) {
  if (!Ready(state)) return;
  valt::test::OnOpenCache(state, VALTUserDBOpen, VALTUserDBClose, "the dump failed",
                          [](PVALTUSERDB& db) { return VALTUserDBDump(db) == 0; });
}
BENCHMARK(BM_CacheDump)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
