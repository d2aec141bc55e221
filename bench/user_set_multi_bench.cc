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
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  std::error_code ec;
  std::filesystem::create_directories("/usr/valt/etc/private", ec);
  std::filesystem::create_directories("/etc/pam.d", ec);
  std::filesystem::create_directories(kHome, ec);
  for (const char* suffix : {".name", ".mail", ".shadow", ".smb", ".uid"}) {
    std::remove((std::string("/tmp/.db.user") + suffix).c_str());
  }
  return WriteWholeFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n") &&
         WriteWholeFile("/etc/shadow", "root:*:15000:0:99999:7:::\n", 0600) &&
         WriteWholeFile("/etc/group", "root:x:0:\nusers:x:100:\n") &&
         WriteWholeFile("/etc/gshadow", "root:*::\nusers:*::\n", 0600) &&
         WriteWholeFile("/etc/mail", "# record user email\n") &&
         WriteWholeFile("/usr/valt/etc/private/smbpasswd", "", 0600) &&
         WriteWholeFile("/etc/login.defs", "") &&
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
  for (const char* path : {"/etc/passwd", "/etc/shadow"}) {
    const std::string text = valt::test::ReadFile(path);
    if (std::count(text.begin(), text.end(), '\n') != kUsers + 1) return false;
  }
  return true;
}

struct UserFree {
  void operator()(VALTUSER* user) const { VALTUserFree(user); }
};

void BM_VALTUserSetMulti(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<VALTUSER, UserFree>> records;
    std::vector<PVALTUSER> users;
    std::vector<const char*> old_names(kUsers, nullptr);
    for (int i = 0; i < kUsers; ++i) {
      VALTUSER* user = nullptr;
      if (VALTUserAlloc(&user, Name(i).c_str(), Password(i).c_str(), -1, -1, "", kHome, "/bin/sh",
                        0, "") != 0) {
        state.SkipWithError("a record cannot be made");
        return;
      }
      records.emplace_back(user);
      users.push_back(user);
    }
    // The device's cache exists before any change: built outside the time.
    if (!WriteAccountFiles() || VALTUserDBRebuild() != 0) {
      state.SkipWithError("the account files cannot be set up");
      return;
    }
    state.ResumeTiming();
    if (VALTUserSetMulti(old_names.data(), users.data(), kUsers) != 0) {
      state.SkipWithError("the batch failed");
      return;
    }
    state.PauseTiming();
    if (!AllAdded()) {
      state.SkipWithError("the batch did not add every user");
      return;
    }
    state.ResumeTiming();
  }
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
  for (auto _ : state) {
    state.PauseTiming();
    if (!WriteAccountFiles() || !WriteWholeFile(kNewusersList, list, 0600)) {
      state.SkipWithError("the account files cannot be set up");
      return;
    }
    state.ResumeTiming();
    const valt::test::ProcessResult run = valt::test::RunProcess(
        {"/usr/sbin/newusers", kNewusersList}, {.err = valt::test::Output::kCapture});
    if (!run.ExitedWithZero()) {
      state.SkipWithError(("newusers failed: " + run.err).c_str());
      return;
    }
    state.PauseTiming();
    if (!AllAdded()) {
      state.SkipWithError("newusers did not add every user");
      return;
    }
    state.ResumeTiming();
  }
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
