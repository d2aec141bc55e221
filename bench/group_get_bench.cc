// Looking up a group by its name on a device with 5,000 groups: VALTGroupGet
// (account locks, the group cache opened and checked, the group read and
// unpacked, closed, the locks given back) against glibc's getgrnam reading
// the same "/etc/group" (files backend), in the same run. The parts of
// VALTGroupGet are measured on their own too, to show where its time goes,
// and so is a build of the cache from the group files.
// The program runs itself inside a fresh simulated device ("devsim run").
#include <benchmark/benchmark.h>
#include <grp.h>
#include <valt/group.h>
#include <valt/lock.h>
#include <valt/user.h>

#include <cctype>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "db/bdb_sound_files.h"
#include "tests/support/bench_in_device.h"
#include "tests/support/bench_scene.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kGroups = 5000;
constexpr int kUsers = 100;

std::string GroupName(int i) { return "group" + std::to_string(10000 + i); }
std::string UserName(int i) { return "user" + std::to_string(1000 + i); }

// The account files of kUsers users, "/etc/group" with kGroups groups of two
// members each (as the dump writes them) and their descriptions, dated a
// minute ago; the caches built from them and left long enough for their
// times to settle.
struct Bench {
  std::string error;
  std::vector<std::string> names;

  Bench() {
    std::string group =
        "#$_@GID__INDEX@_$" + std::to_string(65536 + kGroups) + "$\nroot:x:0:\nusers:x:100:\n";
    std::string desc;
    for (int i = 0; i < kGroups; ++i) {
      const std::string name = GroupName(i);
      group += name + ":x:" + std::to_string(65536 + i) + ":nobody," + UserName(i % kUsers) + "," +
               UserName((i + 1) % kUsers) + ",nobody\n";
      desc += name + ":the group " + name + "\n";
      names.push_back(name);
    }
    const time_t when = time(nullptr) - 60;
    error = valt::test::WriteAccountTexts(valt::test::LocalUsers(kUsers, UserName), when);
    if (error.empty())
      error = valt::test::WriteDatedFiles(
          {{valt::test::kGroup, group}, {valt::test::kGroupDesc, desc}}, when);
    if (!error.empty()) return;
    if (!WriteWholeFile("/etc/nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\n") ||
        !WriteWholeFile(valt::test::kSmbConf, "[global]\n\tsecurity = user\n")) {
      error = "cannot write the configuration";
      return;
    }
    PVALTGROUP check = nullptr;
    if (VALTUserDBRebuild() != 0 || VALTGroupDBRebuild() != 0 ||
        VALTGroupGet(names[0].c_str(), &check) != 0) {
      error = "the caches cannot be built";
      return;
    }
    VALTGroupFree(check);
    valt::test::LetCacheTimesSettle();
  }
};

Bench& TheBench() { return valt::test::SharedScene<Bench>(); }
bool Ready(benchmark::State& state) { return valt::test::SceneReady<Bench>(state); }

// Each benchmark looks up the same random sequence of groups.
struct Picker {
  std::mt19937 random{7};
  std::uniform_int_distribution<int> pick{0, kGroups - 1};
  const std::string& Next() { return TheBench().names[pick(random)]; }
};

void BM_VALTGroupGet(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  PVALTGROUP group = nullptr;
  for (auto _ : state) {
    if (VALTGroupGet(picker.Next().c_str(), &group) != 0) {
      state.SkipWithError("VALTGroupGet found no group");
      break;
    }
  }
  VALTGroupFree(group);
}
BENCHMARK(BM_VALTGroupGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Getgrnam(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  for (auto _ : state) {
    if (getgrnam(picker.Next().c_str()) == nullptr) {
      state.SkipWithError("getgrnam found no group");
      return;
    }
  }
}
BENCHMARK(BM_Getgrnam)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The parts of VALTGroupGet.
void BM_PartLockUnlock(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (VLIBFileLock(VALT_LOCK_MASK_PW_GR_SH, VALT_LOCK_WAIT) != 0 ||
        VLIBFileUnlock(VALT_LOCK_PW | VALT_LOCK_GR) != 0) {
      state.SkipWithError("the locks failed");
      return;
    }
  }
}
BENCHMARK(BM_PartLockUnlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening the cache checks it against the group files' times.
void BM_PartOpenClose(benchmark::State& state) {
  if (Ready(state)) valt::test::OpenAndClose(state, VALTGroupDBOpen, VALTGroupDBClose, [] {});
}
BENCHMARK(BM_PartOpenClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same with every file's pages checked again at each open, as they are
// after any change of a cache file.
void BM_PartOpenCloseFullCheck(benchmark::State& state) {
  if (Ready(state)) {
    valt::test::OpenAndClose(state, VALTGroupDBOpen, VALTGroupDBClose, valt::bdb::ForgetSoundFiles);
  }
}
BENCHMARK(BM_PartOpenCloseFullCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The check alone, on an open cache.
void BM_PartStalenessCheck(benchmark::State& state) {
  if (!Ready(state)) return;
  valt::test::OnOpenCache(state, VALTGroupDBOpen, VALTGroupDBClose, "the cache was not current",
                          [](PVALTGROUPDB& db) { return VALTGroupDBCheckAndRebuild(&db) == 0; });
}
BENCHMARK(BM_PartStalenessCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reading and unpacking one group from an open cache.
void BM_PartReadUnpack(benchmark::State& state) {
  if (!Ready(state)) return;
  Picker picker;
  PVALTGROUP group = nullptr;
  valt::test::OnOpenCache(
      state, VALTGroupDBOpen, VALTGroupDBClose, "the group cannot be read", [&](PVALTGROUPDB& db) {
        const std::string& name = picker.Next();
        // The names are ASCII: their keys are their upper-cased bytes.
        char key[32];
        size_t i = 0;
        for (; i < name.size(); ++i) key[i] = static_cast<char>(std::toupper(name[i]));
        key[i] = '\0';
        void* text = nullptr;
        int cb_text = 0;
        const bool read =
            VALTBDbGet(db->pGRPName, key, static_cast<int>(i) + 1, &text, &cb_text) == 0 &&
            VALTGroupDBUnpack(static_cast<const char*>(text), &group) == 0;
        VALTBDbFree(text);
        return read;
      });
  VALTGroupFree(group);
}
BENCHMARK(BM_PartReadUnpack)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The cache built afresh from the group files, every member resolved against
// the users: what the first call after any change of "/etc/group" pays.
void BM_CacheRebuild(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    if (VALTGroupDBRebuild() != 0) {
      state.SkipWithError("the cache cannot be built");
      return;
    }
  }
}
BENCHMARK(BM_CacheRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
