// Writing a 2 MiB image into a simulated flash partition: Debian's flashcp
// (erase, write, read back and compare) against a plain dd (write only), in
// the same run. The peer for the updater's own write-and-verify path.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devsim/fixtures/layout.h"
#include "devsim/flash/file_util.h"
#include "devsim/flash/flash.h"
#include "tests/support/process.h"

namespace {

using valt::test::RunQuiet;

constexpr size_t kImageSize = 2 << 20;

// A junior board whose zImage partition ("/dev/mtd1") holds 2 MiB.
constexpr char kLayout[] = R"(kind fis
board junior
base 0xffc00000
size 0x400000
RedBoot          0xffc00000 0x40000  0x1000
zImage           0xffc40000 0x200000 0x0
rd.gz            0xffe40000 0x100000 0x1000
vendor           0xfff40000 0x10000  0x10
"RedBoot Config" 0xfff50000 0x10000  0x0
"FIS Directory"  0xffff0000 0x10000  0x600
)";

// The flash, served at a scratch mount in a mount namespace of this program's
// own, made before any thread starts.
struct Bench {
  std::string dir;
  std::string image;
  std::string partition;
  std::unique_ptr<devsim::Flash> flash;
  std::string error;

  Bench() {
    char tmpl[] = "/tmp/flashcp-bench.XXXXXX";
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      error = "needs root for a private mount namespace";
      return;
    }
    if (::mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    devsim::Layout layout;
    image = dir + "/zImage";
    if (!devsim::ParseLayout(kLayout, "bench", "", &layout, &error) ||
        !devsim::MakeFlash(layout, dir + "/flash", &error) ||
        !devsim::ReplaceFile(image, devsim::PatternBytes("zImage", kImageSize), 0644, &error) ||
        !devsim::MakeDirectories(dir + "/mnt", &error)) {
      return;
    }
    devsim::FlashConfig config;
    config.state_dir = dir + "/flash";
    flash = devsim::Flash::Open(config, &error);
    if (flash && !flash->Serve(dir + "/mnt", &error)) flash.reset();
    partition = dir + "/mnt/mtd1";
  }
  ~Bench() {
    if (flash) flash->Stop();
    if (!dir.empty() && !RunQuiet({"/bin/rm", "-rf", dir})) {
      std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
  }
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}
// Built at start, while the program still has one thread.
[[maybe_unused]] Bench& kBenchAtStart = TheBench();

void Measure(benchmark::State& state, const std::vector<std::string>& argv) {
  Bench& bench = TheBench();
  if (!bench.flash) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!RunQuiet(argv)) {
      state.SkipWithError("the command failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageSize);
}

void BM_FlashcpEraseWriteVerify(benchmark::State& state) {
  Measure(state, {"/usr/sbin/flashcp", TheBench().image, TheBench().partition});
}
BENCHMARK(BM_FlashcpEraseWriteVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdWrite16KiB(benchmark::State& state) {
  Measure(state, {"/bin/dd", "if=" + TheBench().image, "of=" + TheBench().partition, "bs=16384"});
}
BENCHMARK(BM_DdWrite16KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
