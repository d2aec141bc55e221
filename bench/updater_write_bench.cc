// A group update (-g) that writes and verifies 8 MiB of images (zImage and
// rd.bin of 2 MiB, AllLib.tgz of 4 MiB) on a simulated full board, against
// Debian's flashcp erasing, writing and verifying the same images into the
// same partitions, in the same run; and the same update on an M-Systems
// flash, which writes each image and reads it back, against dd writing the
// same images into the same partitions (without reading them back). Each
// runs as one "devsim run", so the device's start-up is in every figure.
// Their repetitions are interleaved (see main).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using valt::test::RunQuiet;
using valt::test::WriteWholeFile;

// A full board on a 16 MiB flash with room for the images.
constexpr char kLayout[] = R"(kind fis
board full
base 0xff000000
size 0x1000000
erase 0x10000
RedBoot          0xffe00000 0x40000  0x3a448
zImage           0xff000000 0x200000 0x100000
rd.gz            0xff200000 0x200000 0x100000
AllLib.tgz       0xff400000 0x400000 0x200000
vendor           0xff800000 0x10000  0x10000
valtcfg          0xff810000 0x40000  0x20000
"RedBoot Config" 0xffe40000 0x10000  0x10000
"FIS Directory"  0xffff0000 0x10000  0x800
)";

// An M-Systems flash with the same room for the images.
constexpr char kMSysLayout[] = R"(kind msys
RedBoot          0x0      0x40000  0x3a448
zImage           0x40000  0x200000 0x100000
rd.gz            0x240000 0x200000 0x100000
AllLib.tgz       0x440000 0x400000 0x200000
vendor           0x840000 0x10000  0x10000
valtcfg          0x850000 0x40000  0x20000
"RedBoot Config" 0x890000 0x10000  0x10000
"FIS Directory"  0x8a0000 0x10000  0x800
)";

struct Image {
  const char* file;
  const char* device;
  size_t length;
};
constexpr Image kImages[] = {
    {"zImage", "/dev/mtd1", 2 << 20},
    {"rd.bin", "/dev/mtd2", 2 << 20},
    {"AllLib.tgz", "/dev/mtd3", 4 << 20},
};
constexpr int64_t kImageBytes = 8 << 20;
constexpr char kPackage[] = "/volume1/upd@te";

// One device directory with the package (images and the updater) in place.
struct Bench {
  std::string dir;
  std::string flash;  // "fis" or "msys"
  std::string error;

  Bench(const char* layout, const char* flash_kind) : flash(flash_kind) {
    char tmpl[] = "/tmp/updater-write-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      error = "no scratch directory";
      return;
    }
    dir = tmpl;
    const std::string package = dir + "/dev/root" + kPackage;
    if (!WriteWholeFile(dir + "/layout", layout) ||
        !RunQuiet({DEVSIM_PROGRAM, "make-device", "--flash", flash, "--layout", dir + "/layout",
                   dir + "/dev"}) ||
        ::mkdir(package.c_str(), 0755) != 0 ||
        !RunQuiet({"/bin/cp", UPDATER_PROGRAM, package + "/updater"})) {
      error = "cannot make the device (needs root and FUSE)";
      return;
    }
    std::mt19937 random(42);
    for (const Image& image : kImages) {
      std::string bytes(image.length, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      if (!WriteWholeFile(package + "/" + image.file, bytes)) error = "cannot write the images";
    }
  }
  ~Bench() {
    if (!dir.empty() && !RunQuiet({"/bin/rm", "-rf", dir})) {
      std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
  }

  std::vector<std::string> InDevice(const std::vector<std::string>& command) const {
    std::vector<std::string> argv = {DEVSIM_PROGRAM, "run", "--dir", dir + "/dev",
                                     "--flash",      flash, "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }
};

Bench& TheBench() {
  static Bench bench(kLayout, "fis");
  return bench;
}

Bench& TheMSysBench() {
  static Bench bench(kMSysLayout, "msys");
  return bench;
}

void Measure(benchmark::State& state, const std::vector<std::string>& argv, int64_t bytes,
             const Bench& bench = TheBench()) {
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!RunQuiet(argv)) {
      state.SkipWithError("the command failed");
      return;
    }
  }
  if (bytes > 0) state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_UpdaterGroupUpdate(benchmark::State& state) {
  Measure(state, TheBench().InDevice({std::string(kPackage) + "/updater", "-g"}), kImageBytes);
}
BENCHMARK(BM_UpdaterGroupUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlashcpSameImages(benchmark::State& state) {
  std::string script;
  for (const Image& image : kImages) {
    if (!script.empty()) script += " && ";
    script += std::string("/usr/sbin/flashcp ") + kPackage + "/" + image.file + " " + image.device;
  }
  Measure(state, TheBench().InDevice({"/bin/sh", "-c", script}), kImageBytes);
}
BENCHMARK(BM_FlashcpSameImages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdaterMSysGroupUpdate(benchmark::State& state) {
  Measure(state, TheMSysBench().InDevice({std::string(kPackage) + "/updater", "-g"}), kImageBytes,
          TheMSysBench());
}
BENCHMARK(BM_UpdaterMSysGroupUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

// dd as the M-Systems road once ran it, one image after the other.
void BM_DdSameImagesMSys(benchmark::State& state) {
  std::string script;
  for (const Image& image : kImages) {
    if (!script.empty()) script += " && ";
    script += std::string("/bin/dd if=") + kPackage + "/" + image.file + " of=" + image.device +
              " bs=16384 2>/dev/null";
  }
  Measure(state, TheMSysBench().InDevice({"/bin/sh", "-c", script}), kImageBytes, TheMSysBench());
}
BENCHMARK(BM_DdSameImagesMSys)->Unit(benchmark::kMillisecond)->UseRealTime();

// The device's start-up alone, to read the figures above without it.
void BM_DeviceStartOnly(benchmark::State& state) {
  Measure(state, TheBench().InDevice({"/bin/true"}), 0);
}
BENCHMARK(BM_DeviceStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The figures that matter are the ratios of the update to its peer on each
// flash, and the load of the machine drifts over the seconds that each one's
// repetitions take: unless the command line says otherwise, their repetitions are
// interleaved in random order, so that both meet the same load.
int main(int argc, char** argv) {
  constexpr std::string_view kInterleave = "--benchmark_enable_random_interleaving";
  std::vector<char*> args(argv, argv + argc);
  bool chosen = false;
  for (const char* arg : args) chosen = chosen || std::string_view(arg).starts_with(kInterleave);
  std::string interleave = std::string(kInterleave) + "=true";
  if (!chosen && !args.empty()) args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
