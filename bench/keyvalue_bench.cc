// Reading one key of a 300-key configuration file with VLIBFileGetKeyValue,
// against a peer: a straightforward std::ifstream + std::getline reader that
// applies the same rules (comments, trimmed key and value, one pair of
// quotes). Keys at the start, middle and end of the file. Setting a key is
// timed against a peer that copies the file with std::ifstream/std::ofstream
// into a temporary file, fsyncs it and renames it over the original.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <valt/file.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr int kKeys = 300;

// A scratch copy of a live configuration: 300 keys in the device's format.
const std::string& ConfigPath() {
  // Never destroyed, so that the clean-up at exit can still read it.
  static const std::string& path = *new std::string([] {
    char dir[] = "/tmp/valt-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string p = std::string(dir) + "/valtinfo.conf";
    std::ofstream out(p);
    out << "# device settings\n";
    for (int i = 0; i < kKeys; ++i) out << "key" << i << "=\"value of key " << i << "\"\n";
    std::atexit([] {
      const std::string& file = ConfigPath();
      unlink(file.c_str());
      rmdir(file.substr(0, file.rfind('/')).c_str());
    });
    return p;
  }());
  return path;
}

const char* KeyAt(int64_t where) {
  static const std::string keys[] = {"key0", "key150", "key299"};
  return keys[where].c_str();
}

std::string_view Trim(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  s = s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// The peer reader.
int IfstreamGetKeyValue(const std::string& path, std::string_view key, std::string* value) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || Trim(std::string_view(line).substr(0, eq)) != key) continue;
    *value = Trim(std::string_view(line).substr(eq + 1));
    return static_cast<int>(value->size()) + 1;
  }
  return 0;
}

void BM_VLIBFileGetKeyValue(benchmark::State& state) {
  const char* key = KeyAt(state.range(0));
  char value[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        VLIBFileGetKeyValue(ConfigPath().c_str(), key, value, sizeof value, 0));
  }
}
BENCHMARK(BM_VLIBFileGetKeyValue)->Arg(0)->Arg(1)->Arg(2)->ArgName("start_middle_end");

void BM_IfstreamGetline(benchmark::State& state) {
  const std::string_view key = KeyAt(state.range(0));
  std::string value;
  for (auto _ : state) benchmark::DoNotOptimize(IfstreamGetKeyValue(ConfigPath(), key, &value));
}
BENCHMARK(BM_IfstreamGetline)->Arg(0)->Arg(1)->Arg(2)->ArgName("start_middle_end");

void BM_VLIBFileSetKeyValue(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(i++);
    benchmark::DoNotOptimize(
        VLIBFileSetKeyValue(ConfigPath().c_str(), "key150", value.c_str(), "%s=\"%s\"\n"));
  }
}
BENCHMARK(BM_VLIBFileSetKeyValue);

// The peer writer: copy with one line changed, fsync, rename.
void BM_OfstreamRewrite(benchmark::State& state) {
  const std::string& path = ConfigPath();
  const std::string temp = path + ".peer";
  int i = 0;
  for (auto _ : state) {
    {
      std::ifstream in(path);
      std::ofstream out(temp);
      std::string line;
      while (std::getline(in, line)) {
        if (line.starts_with("key150=")) line = "key150=\"" + std::to_string(i++) + "\"";
        out << line << '\n';
      }
    }
    const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    fsync(fd);
    close(fd);
    std::rename(temp.c_str(), path.c_str());
  }
}
BENCHMARK(BM_OfstreamRewrite);

}  // namespace
