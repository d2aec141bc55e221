// A scratch directory for one test, removed with everything in it afterwards.
#ifndef VALT_TESTS_SUPPORT_TEMP_DIR_H_
#define VALT_TESTS_SUPPORT_TEMP_DIR_H_

#include <sys/stat.h>

#include <string>

namespace valt::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The absolute path of a name inside the directory.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes content to the named file (mode 0644) and returns its path.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) const;

 private:
  std::string path_;
};

// Gives the file exactly this content and mode (created when missing); false
// when it cannot. For tests, benchmarks and the tools they run alike.
bool WriteWholeFile(const std::string& path, const std::string& content, mode_t mode = 0644);
// The whole content of a file; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
// True when the path exists (a dangling link counts).
bool Exists(const std::string& path);
// Names in a directory, without "." and "..", sorted.
std::string ListDir(const std::string& path);

}  // namespace valt::test

#endif  // VALT_TESTS_SUPPORT_TEMP_DIR_H_
