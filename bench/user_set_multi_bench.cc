// Adding 1,000 users at once on a device: one VALTUserSetMulti batch (the
// user cache, the four account files, MD5-crypt, LM and NT hashes) against
// shadow-utils' newusers reading the same users with clear passwords and
// hashing them to MD5-crypt through PAM (pam_unix with "md5"), in the same
// run. Both start from the same account files, rewritten before every
// repetition; the program runs itself inside a fresh simulated device
// ("devsim run"), whose /etc is the device's own.
#include <benchmark/benchmark.h>
#include <valt/user.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/handle.h"
#include "tests/support/account_scene.h"
#include "tests/support/bench_in_device.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::WriteWholeFile;

constexpr int kUsers = 1000;
constexpr int kRepetitions = 5;
constexpr char kHome[] = "/tmp/home";
constexpr char kNewusersList[] = "/tmp/newusers.list";

std::string Name(int i) { return "user" + std::to_string(10000 + i); }
std::string Password(int i) { return "pass-" + std::to_string(i); }

// root and the group of users, every cache gone. False when a file cannot be
// written.
bool WriteAccountFiles() {
  valt::test::MakeAccountFolders();
  valt::test::RemoveAccountCaches();
  std::error_code ec;
  std::filesystem::create_directories("/etc/pam.d", ec);
  std::filesystem::create_directories(kHome, ec);
  return WriteWholeFile(valt::test::kPasswd, "root:x:0:0:root:/root:/bin/sh\n") &&
         WriteWholeFile(valt::test::kShadow, "root:*:15000:0:99999:7:::\n", 0600) &&
         WriteWholeFile(valt::test::kGroup, "root:x:0:\nusers:x:100:\n") &&
         WriteWholeFile("/etc/gshadow", "root:*::\nusers:*::\n", 0600) &&
         WriteWholeFile(valt::test::kMail, valt::test::kNoMail) &&
         WriteWholeFile(valt::test::kSmb, "", 0600) && WriteWholeFile("/etc/login.defs", "") &&
         // newusers sets each password through PAM; pam_unix hashes it to
         // MD5-crypt as the batch does.
         WriteWholeFile("/etc/pam.d/newusers",
                        "auth sufficient pam_rootok.so\n"
                        "account required pam_permit.so\n"
                        "password required pam_unix.so md5\n"
                        "session required pam_permit.so\n");
}

// Whether the passwd and shadow files hold root and every added user.
bool AllAdded() {
  for (const char* path : {valt::test::kPasswd, valt::test::kShadow}) {
    const std::string text = valt::test::ReadFile(path);
    if (std::count(text.begin(), text.end(), '\n') != kUsers + 1) return false;
  }
  return true;
}

// Times one add of every user per iteration: set_up() before it and the
// check that every user was added after it are outside the time. set_up
// and add return "" or why the benchmark stops.
template <typename SetUp, typename Add>
void TimeOneAdd(benchmark::State& state, SetUp set_up, Add add) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string error = set_up();
    if (!error.empty()) return state.SkipWithError(error.c_str());
    state.ResumeTiming();
    error = add();
    if (!error.empty()) return state.SkipWithError(error.c_str());
    state.PauseTiming();
    if (!AllAdded()) return state.SkipWithError("not every user was added");
    state.ResumeTiming();
  }
}

void BM_VALTUserSetMulti(benchmark::State& state) {
  std::vector<valt::Handle<VALTUserFree>> records;
  std::vector<PVALTUSER> users;
  std::vector<const char*> old_names(kUsers, nullptr);
  const auto set_up = [&]() -> std::string {
    records.clear();
    users.clear();
    for (int i = 0; i < kUsers; ++i) {
      VALTUSER* user = nullptr;
      if (VALTUserAlloc(&user, Name(i).c_str(), Password(i).c_str(), -1, -1, "", kHome, "/bin/sh",
                        0, "") != 0) {
        return "a record cannot be made";
      }
      records.emplace_back(user);
      users.push_back(user);
    }
    // The device's cache exists before any change: built outside the time.
    if (!WriteAccountFiles() || VALTUserDBRebuild() != 0) {
      return "the account files cannot be set up";
    }
    return "";
  };
  TimeOneAdd(state, set_up, [&]() -> std::string {
    return VALTUserSetMulti(old_names.data(), users.data(), kUsers) == 0 ? "" : "the batch failed";
  });
}
BENCHMARK(BM_VALTUserSetMulti)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_Newusers(benchmark::State& state) {
  std::string list;
  for (int i = 0; i < kUsers; ++i) {
    list += Name(i) + ":" + Password(i) + "::100::" + kHome + ":/bin/sh\n";
  }
  const auto set_up = [&]() -> std::string {
    if (!WriteAccountFiles() || !WriteWholeFile(kNewusersList, list, 0600)) {
      return "the account files cannot be set up";
    }
    return "";
  };
  TimeOneAdd(state, set_up, []() -> std::string {
    const valt::test::ProcessResult run = valt::test::RunProcess(
        {"/usr/sbin/newusers", kNewusersList}, {.err = valt::test::Output::kCapture});
    return run.ExitedWithZero() ? "" : "newusers failed: " + run.err;
  });
}
BENCHMARK(BM_Newusers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
