// The main of a benchmark that needs the device's fixed paths: started on
// the host, the program runs itself inside a fresh simulated device
// ("devsim run"), with its arguments, and runs its benchmarks there.
#ifndef VALT_TESTS_SUPPORT_BENCH_IN_DEVICE_H_
#define VALT_TESTS_SUPPORT_BENCH_IN_DEVICE_H_

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace valt::test {

// devsim: the path of the devsim program. The exit status: the benchmarks'
// (0, or 1 for an unknown argument), devsim's, or 125 when devsim cannot be
// started.
inline int BenchmarkMainInDevice(int argc, char** argv, const char* devsim) {
  static char in_device[] = "--in-device";
  std::vector<char*> args(argv, argv + argc);
  if (args.size() < 2 || std::string_view(args[1]) != in_device) {
    static char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    static char run[] = "run", dashes[] = "--";
    std::vector<char*> command = {const_cast<char*>(devsim), run, dashes, self, in_device};
    command.insert(command.end(), args.begin() + 1, args.end());
    command.push_back(nullptr);
    execv(devsim, command.data());
    std::perror(devsim);
    return 125;
  }
  args.erase(args.begin() + 1);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_BENCH_IN_DEVICE_H_
