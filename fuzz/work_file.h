// The one file a file-writer fuzz target rewrites, in a directory of its own
// (on tmpfs when there is one) so that a temporary file left behind shows.
// The file and its directory are removed when the process exits.
#ifndef VALT_FUZZ_WORK_FILE_H_
#define VALT_FUZZ_WORK_FILE_H_

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace valt::fuzz {

class WorkFile {
 public:
  // The directory is "valt-fuzz-<tag>-<pid>", the file in it `name`.
  WorkFile(std::string_view tag, std::string_view name) {
    struct stat st;
    dir_ = stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
    dir_ += "/valt-fuzz-" + std::string(tag) + "-" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    path_ = dir_ + "/" + std::string(name);
  }
  ~WorkFile() {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  const std::string& path() const { return path_; }

  // Replaces the file's content.
  void Write(std::string_view content) const {
    if (FILE* f = std::fopen(path_.c_str(), "we")) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
  }

  std::string Read() const {
    std::string content;
    if (FILE* f = std::fopen(path_.c_str(), "re")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) content.append(buffer, n);
      std::fclose(f);
    }
    return content;
  }

  // True when the directory holds the file and nothing else.
  bool Alone() const {
    int count = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
      closedir(d);
    }
    return count == 1;
  }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace valt::fuzz

#endif  // VALT_FUZZ_WORK_FILE_H_
