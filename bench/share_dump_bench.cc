// The Samba configuration of a device with 500 shares: the share cache's
// dump of it into "/usr/valt/etc/smb.conf", and the cache's rebuild from it
// after the file changed. Each share has a comment, a path and user lists
// that name users and groups of the device. The program runs itself inside a
// fresh simulated device ("devsim run").
#include <benchmark/benchmark.h>
#include <valt/db.h>
#include <valt/share.h>

#include <ctime>
#include <string>

#include "tests/support/bench_in_device.h"
#include "tests/support/bench_scene.h"

namespace {

using valt::test::kGroup;
using valt::test::kGroupDesc;
using valt::test::kSmbConf;

constexpr int kShares = 500;
constexpr int kUsers = 50;
constexpr time_t kWritten = 1600000000;

std::string UserName(int i) { return "user" + std::to_string(i); }

// The account and group files of kUsers users in three groups, and smb.conf
// with kShares shares, the caches built from them.
struct Bench {
  std::string error;
  time_t next_time = kWritten + 1;

  Bench() {
    std::string members;
    for (int i = 0; i < kUsers; ++i) members += (i == 0 ? "" : ",") + UserName(i);
    std::string conf =
        "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n\tload printers = no\n"
        "[homes]\n\tbrowseable = no\n";
    for (int i = 0; i < kShares; ++i) {
      const std::string n = std::to_string(i);
      conf += "[share" + n + "]\n\tinvalid users=nobody,user" + std::to_string(i % kUsers) +
              ",nobody\n\tvalid users=nobody,nobody\n\tcomment=\"the files of team " + n +
              "\"\n\tpath=/volume1/share" + n + "\n\tguest ok=yes\n\tbrowseable=yes\n" +
              "\tread list=nobody,user" + std::to_string((i + 1) % kUsers) + ",user" +
              std::to_string((i + 2) % kUsers) + ",@staff,nobody\n\twrite list=nobody,user" +
              std::to_string((i + 3) % kUsers) + ",@admins,nobody\n\twriteable=no\n";
    }
    const std::string group = "root:x:0:\nusers:x:100:" + members + "\nstaff:x:65536:" + members +
                              "\nadmins:x:65537:user0,user1\n";
    const std::string defaults = "guestsupport=\"no\"\nmaxaccounts=\"1024\"\n";
    error = valt::test::WriteAccountTexts(valt::test::LocalUsers(kUsers, UserName), kWritten);
    if (error.empty()) {
      error = valt::test::WriteDatedFiles(
          {{kGroup, group}, {kGroupDesc, ""}, {valt::test::kDefaults, defaults}, {kSmbConf, conf}},
          kWritten);
    }
    if (!error.empty()) return;
    PVALTSHAREDB db = VALTShareDBOpenDefault();
    if (db == nullptr) {
      error = "the share cache cannot be built";
      return;
    }
    int count = 0;
    VALTBDbCursorSetType(db->pDb, VALT_BDB_CURSOR_FIRST);
    VALTSHARE* share = nullptr;
    while (VALTShareDBCursorGet(db, &share) == 0) ++count;
    VALTShareFree(share);
    VALTShareDBClose(db);
    if (count != kShares) error = "the cache holds " + std::to_string(count) + " shares";
  }
};

Bench& TheBench() { return valt::test::SharedScene<Bench>(); }
bool Ready(benchmark::State& state) { return valt::test::SceneReady<Bench>(state); }

// The Samba configuration written anew from the cache: 500 shares of ten
// lines, through a synced temporary file renamed over the live one.
void BM_SambaDump500Shares(benchmark::State& state) {
  if (!Ready(state)) return;
  valt::test::OnOpenCache(state, VALTShareDBOpenDefault, VALTShareDBClose, "the dump failed",
                          [](PVALTSHAREDB& db) { return VALTShareDBDump(db) == 0; });
}
BENCHMARK(BM_SambaDump500Shares)->Unit(benchmark::kMillisecond)->UseRealTime();

// smb.conf changed behind the cache's back: the next open rebuilds the cache
// of 500 shares from it, their lists resolved against the user and group
// caches.
void BM_ShareCacheRebuild500Shares(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const bool touched = valt::test::DateFile(kSmbConf, TheBench().next_time++);
    state.ResumeTiming();
    PVALTSHAREDB db = touched ? VALTShareDBOpenDefault() : nullptr;
    if (db == nullptr || VALTBDbIsNeedToRebuild(db->pDb, TheBench().next_time - 1) != 0) {
      state.SkipWithError("the cache was not rebuilt");
      VALTShareDBClose(db);
      break;
    }
    VALTShareDBClose(db);
  }
}
BENCHMARK(BM_ShareCacheRebuild500Shares)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
