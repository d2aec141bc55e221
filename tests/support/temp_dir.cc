/*
 * Makes a unique scratch directory under TMPDIR or /tmp and removes its whole tree on destruction;
 * free helpers write, read, test and list files by path, and TempDir::Write builds on
 * WriteWholeFile.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace valt::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one both fall back to /tmp; mkdtemp replaces the six X characters
  // in place, which is why tmpl is a mutable string.
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/valt-test.XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits children before their directory so each directory is already empty when
  // removed, FTW_PHYS removes links instead of following them, and 16 caps the descriptors nftw
  // holds open.
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::Write(const std::string& name, const std::string& content, mode_t mode) const {
  const std::string p = Path(name);
  WriteWholeFile(p, content, mode);
  return p;
}

bool WriteWholeFile(const std::string& path, const std::string& content, mode_t mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // The stream is closed before the check so a failed flush counts; chmod sets the mode even on a
  // file that already existed, whose mode opening leaves unchanged.
  return out && chmod(path.c_str(), mode) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  // Names are joined with single spaces, so an empty or unopenable directory gives "".
  for (const auto& n : names) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

}  // namespace valt::test
