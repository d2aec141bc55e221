// The Samba configuration of a device with 500 shares: the share cache's
// dump of it into "/usr/valt/etc/smb.conf", and the cache's rebuild from it
// after the file changed. Each share has a comment, a path and user lists
// that name users and groups of the device. The program runs itself inside a
// fresh simulated device ("devsim run").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <valt/db.h>
#include <valt/share.h>

#include <filesystem>
#include <string>

#include "tests/support/bench_in_device.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kShares = 500;
constexpr int kUsers = 50;
constexpr char kSmbConf[] = "/usr/valt/etc/smb.conf";
constexpr time_t kWritten = 1600000000;

bool SetMtime(const char* path, time_t when) {
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

// The account and group files of kUsers users in three groups, and smb.conf
// with kShares shares, the caches built from them.
struct Bench {
  std::string error;
  time_t next_time = kWritten + 1;

  Bench() {
    std::string passwd = "root:x:0:0:root:/root:/bin/sh\n";
    std::string shadow = "root:$1$r$root:14000:0:99999:7:::\n";
    std::string members;
    for (int i = 0; i < kUsers; ++i) {
      const std::string name = "user" + std::to_string(i);
      passwd += name + ":x:" + std::to_string(1026 + i) + ":100::/home/" + name + ":/bin/sh\n";
      shadow += name + ":$1$s$hash:15000:0:99999:7:::\n";
      members += (i == 0 ? "" : ",") + name;
    }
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
    std::error_code ec;
    std::filesystem::create_directories("/usr/valt/etc/private", ec);
    std::filesystem::create_directories("/etc.defaults", ec);
    const struct {
      const char* path;
      std::string text;
    } files[] = {
        {"/etc/passwd", passwd},
        {"/etc/shadow", shadow},
        {"/etc/mail", "# record user email\n"},
        {"/usr/valt/etc/private/smbpasswd", ""},
        {"/etc/group", "root:x:0:\nusers:x:100:" + members + "\nstaff:x:65536:" + members +
                           "\nadmins:x:65537:user0,user1\n"},
        {"/etc/group_desc", ""},
        {"/etc.defaults/valtinfo.conf", "guestsupport=\"no\"\nmaxaccounts=\"1024\"\n"},
        {kSmbConf, conf},
    };
    for (const auto& file : files) {
      if (!WriteWholeFile(file.path, file.text) || !SetMtime(file.path, kWritten)) {
        error = std::string("cannot write ") + file.path;
        return;
      }
    }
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

Bench& TheBench() {
  static Bench bench;
  return bench;
}

bool Ready(benchmark::State& state) {
  if (TheBench().error.empty()) return true;
  state.SkipWithError(TheBench().error.c_str());
  return false;
}

// The Samba configuration written anew from the cache: 500 shares of ten
// lines, through a synced temporary file renamed over the live one.
void BM_SambaDump500Shares(benchmark::State& state) {
  if (!Ready(state)) return;
  PVALTSHAREDB db = VALTShareDBOpenDefault();
  if (db == nullptr) {
    state.SkipWithError("the share cache cannot be opened");
    return;
  }
  for (auto _ : state) {
    if (VALTShareDBDump(db) != 0) {
      state.SkipWithError("the dump failed");
      break;
    }
  }
  VALTShareDBClose(db);
}
BENCHMARK(BM_SambaDump500Shares)->Unit(benchmark::kMillisecond)->UseRealTime();

// smb.conf changed behind the cache's back: the next open rebuilds the cache
// of 500 shares from it, their lists resolved against the user and group
// caches.
void BM_ShareCacheRebuild500Shares(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    state.PauseTiming();
    const bool touched = SetMtime(kSmbConf, TheBench().next_time++);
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
