// Writing events into the system log: VALTLogSet1, which looks at the log
// configuration, checks the file's size against the maximum, builds the
// record, opens and locks the log and places the record, against the floor
// of the same work on a log of the same maximum: open the log, take the same
// flock, read the header, write the same record bytes with pwrite at the end,
// sync, write the new end, close. A second floor keeps the file open and only
// locks, writes and unlocks. 100,000 records each, one run, under a maximum
// of 16 MiB, which holds them all. For comparison, VALTLogSet1 under the
// default maximum of 65536, where the ring wraps every thousand records and
// every record then drops the oldest (a start offset written and synced too).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <valt/log.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "log/log_internal.h"
#include "log/log_test_util.h"
#include "tests/support/bench_in_device.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kRecords = 100000;
constexpr std::uint32_t kLargeMax = 16 << 20;
constexpr char kFloorLog[] = "/var/log/floor.log";
constexpr unsigned kCode = 0x11800E02;

// A fresh system log and a configuration with the maximum, left long enough
// for its times to settle (a configuration changed within two seconds is read
// afresh at every event).
bool Ready(benchmark::State& state, std::uint32_t max) {
  setenv("USERNAME", "admin", 1);
  std::filesystem::remove(valt::log::test::kSysLog);
  std::filesystem::remove(kFloorLog);
  const std::string conf = "syslogfile\t=\t\"/var/log/valtsys.log\"\nsyslogfilesize_MAX\t=\t\"" +
                           std::to_string(max) + "\"\n";
  if (!valt::test::WriteWholeFile(valt::log::test::kConf, conf)) {
    state.SkipWithError("the configuration cannot be written");
    return false;
  }
  std::this_thread::sleep_for(valt::log::test::kConfSettleTime);
  return true;
}

void LogSet1(benchmark::State& state, std::uint32_t max) {
  if (!Ready(state, max)) return;
  for (auto _ : state) {
    if (VALTLogSet1(VALT_LOG_SYS, 1, kCode, "ftp", "ftp1", "", "") != 0) {
      state.SkipWithError("the record was not written");
      return;
    }
  }
}

void BM_LogSet1(benchmark::State& state) { LogSet1(state, kLargeMax); }
BENCHMARK(BM_LogSet1)->Iterations(kRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LogSet1Wrapping(benchmark::State& state) { LogSet1(state, 65536); }
BENCHMARK(BM_LogSet1Wrapping)->Iterations(kRecords)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The bytes VALTLogSet1 writes for the same event.
std::string TheRecord() { return *valt::log::LogBuildRecord(1, kCode, {"ftp", "ftp1", " ", " "}); }

// One record the floor's way; false when a call failed.
bool FloorWrite(int fd, const std::string& record) {
  char header[16];
  if (pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return false;
  std::uint32_t end;
  std::memcpy(&end, header + 12, sizeof end);
  if (end + record.size() + 2 > kLargeMax) end = 16;
  if (pwrite(fd, record.data(), record.size(), end) != static_cast<ssize_t>(record.size()) ||
      fsync(fd) != 0) {
    return false;
  }
  const std::string new_end = valt::log::test::U32(end + static_cast<std::uint32_t>(record.size()));
  return pwrite(fd, new_end.data(), 4, 12) == 4;
}

bool WriteFloorHeader() {
  const int fd = open(kFloorLog, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string header = valt::log::test::Image().Header(16, 16).bytes();
  const bool written = pwrite(fd, header.data(), header.size(), 0) == 16;
  return close(fd) == 0 && written;
}

void BM_FloorOpenLockWriteClose(benchmark::State& state) {
  if (!Ready(state, kLargeMax) || !WriteFloorHeader()) return state.SkipWithError("no floor log");
  const std::string record = TheRecord();
  for (auto _ : state) {
    const int fd = open(kFloorLog, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || !FloorWrite(fd, record)) {
      return state.SkipWithError("the floor's write failed");
    }
    close(fd);
  }
}
BENCHMARK(BM_FloorOpenLockWriteClose)
    ->Iterations(kRecords)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_FloorLockWriteUnlock(benchmark::State& state) {
  if (!Ready(state, kLargeMax) || !WriteFloorHeader()) return state.SkipWithError("no floor log");
  const std::string record = TheRecord();
  const int fd = open(kFloorLog, O_RDWR | O_CLOEXEC);
  if (fd < 0) return state.SkipWithError("no floor log");
  for (auto _ : state) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !FloorWrite(fd, record)) {
      state.SkipWithError("the floor's write failed");
      break;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
}
BENCHMARK(BM_FloorLockWriteUnlock)
    ->Iterations(kRecords)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return valt::test::BenchmarkMainInDevice(argc, argv, DEVSIM_PROGRAM);
}
