#include "devsim/flash/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fd.h"
#include "base/io.h"

namespace devsim {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* content, std::string* error) {
  valt::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    *error = SystemError(path);
    return false;
  }
  content->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = valt::ReadFull(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      *error = SystemError(path);
      return false;
    }
    content->append(buffer, static_cast<size_t>(n));
    if (static_cast<size_t>(n) < sizeof buffer) return true;  // the end of the file
  }
}

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode,
                 std::string* error) {
  std::string temp = path + ".XXXXXX";
  valt::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    *error = SystemError(temp);
    return false;
  }
  if (!valt::WriteAll(fd.get(), content) || ::fchmod(fd.get(), mode) != 0 ||
      ::fsync(fd.get()) != 0 || fd.Close() != 0) {
    *error = SystemError(temp);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    *error = SystemError(path);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool MakeDirectories(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = SystemError(part);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace devsim
