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
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/bdb_sound_files.h"
#include "tests/support/bench_in_device.h"
#include "tests/support/temp_dir.h"
#include "user/user_internal.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kUsers = 10000;
constexpr int kRepetitions = 5;

std::string Name(int i) { return "user" + std::to_string(10000 + i); }

// The account files of root and kUsers users, dated a minute ago, the
// cache built from them, and the cache's files left long enough for their
// times to settle (a file just written is checked in full at every open).
struct Bench {
  std::string error;
  std::vector<std::string> names;
  std::vector<std::string> keys;

  Bench() {
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    std::string shadow = "root:$1$rootsalt$abcdefghijklmnopqrstuv:15000:0:99999:7:::\n";
    std::string mail = "# record user email\n";
    std::string smb;
    const std::string hash(32, 'X');
    for (int i = 0; i < kUsers; ++i) {
      const std::string name = Name(i);
      const std::string uid = std::to_string(1026 + i);
      passwd += name + ":x:" + uid + ":100::/home/" + name + ":/bin/sh\n";
      shadow += name + ":$1$salt" + std::to_string(i % 10) +
                "$abcdefghijklmnopqrstuv:15000:0:99999:7:::\n";
      mail += name + "=\"" + name + "@example.org\"\n";
      smb += name + ":" + uid + ":" + hash + ":" + hash + ":[U          ]:LCT-1:\n";
      names.push_back(name);
      keys.push_back(*valt::user::KeyOf(name.c_str()));
    }
    std::error_code ec;
    std::filesystem::create_directories("/usr/valt/etc/private", ec);
    const struct {
      const char* path;
      const std::string& text;
    } files[] = {{"/etc/passwd", passwd},
                 {"/etc/shadow", shadow},
                 {"/etc/mail", mail},
                 {"/usr/valt/etc/private/smbpasswd", smb}};
    const time_t when = time(nullptr) - 60;
    for (const auto& file : files) {
      const struct timespec times[2] = {{when, 0}, {when, 0}};
      if (!WriteWholeFile(file.path, file.text) || utimensat(AT_FDCWD, file.path, times, 0) != 0) {
        error = std::string("cannot write ") + file.path;
        return;
      }
    }
    if (!WriteWholeFile("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n")) {
      error = "cannot write /etc/nsswitch.conf";
      return;
    }
    if (VALTUserDBRebuild() != 0) {
      error = "the cache cannot be built";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

bool Ready(benchmark::State& state) {
  if (TheBench().error.empty()) return true;
  state.SkipWithError(TheBench().error.c_str());
  return false;
}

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

void OpenClose(benchmark::State& state, bool forget) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (forget) valt::bdb::ForgetSoundFiles();
    PVALTUSERDB db = VALTUserDBOpen();
    if (db == nullptr) {
      state.SkipWithError("the cache cannot be opened");
      return;
    }
    VALTUserDBClose(db);
  }
}

// Opening the cache checks it against the account files' times.
void BM_PartOpenClose(benchmark::State& state) { OpenClose(state, false); }
BENCHMARK(BM_PartOpenClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with every file's pages checked again at each open, as they are
// after any change of a cache file.
void BM_PartOpenCloseFullCheck(benchmark::State& state) { OpenClose(state, true); }
BENCHMARK(BM_PartOpenCloseFullCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The check alone, on an open cache.
void BM_PartStalenessCheck(benchmark::State& state) {
  if (!Ready(state)) return;
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) {
    state.SkipWithError("the cache cannot be opened");
    return;
  }
  for (auto _ : state) {
    if (VALTUserDBCheckAndRebuild(&db) != 0) {
      state.SkipWithError("the cache was not current");
      break;
    }
  }
  VALTUserDBClose(db);
}
BENCHMARK(BM_PartStalenessCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reading one user (its passwd, shadow and mail records) from an open cache.
void BM_PartRead(benchmark::State& state) {
  if (!Ready(state)) return;
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) {
    state.SkipWithError("the cache cannot be opened");
    return;
  }
  Picker picker;
  VALTUSER* user = nullptr;
  for (auto _ : state) {
    if (VALTUserDBGet(db, TheBench().keys[picker.Next()].c_str(), &user) != 0) {
      state.SkipWithError("the user cannot be read");
      break;
    }
  }
  VALTUserFree(user);
  VALTUserDBClose(db);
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
  PVALTUSERDB db = VALTUserDBOpen();
  if (db == nullptr) {
    state.SkipWithError("the cache cannot be opened");
    return;
  }
  for (auto _ : state) {
    if (VALTUserDBDump(db) != 0) {
      state.SkipWithError("the dump failed");
      break;
    }
  }
  VALTUserDBClose(db);
}
BENCHMARK(BM_CacheDump)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
