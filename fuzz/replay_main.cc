// Replays fuzz inputs without libFuzzer: each argument is a file or a folder of
// files, fed one by one to the target. With no argument the empty input runs.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

int Run(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "cannot find %s\n", path.c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) return RunFile(path);
  int failures = 0;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') failures += Run(path + "/" + e->d_name);
    }
    closedir(dir);
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    LLVMFuzzerTestOneInput(nullptr, 0);
    return 0;
  }
  int failures = 0;
  for (int i = 1; i < argc; ++i) failures += Run(argv[i]);
  return failures == 0 ? 0 : 1;
}
