/*
 * Whole-file helpers built on POSIX calls. A read goes through a descriptor that closes itself, a
 * replacement goes through valt::FileReplacement, and directories are made one path prefix at a
 * time. Every failure is reported as "NAME: strerror", built by SystemError from errno.
 * SystemError must therefore run before anything else can change errno.
 */
#include "devsim/flash/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fd.h"
#include "base/io.h"
#include "base/replace.h"

namespace devsim {
namespace {

// Reads errno at the moment of the call.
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
    // A short read is taken as the end of the file. This holds only because ReadFull returns less
    // than asked only at end of file.
    if (static_cast<size_t>(n) < sizeof buffer) return true;  // the end of the file
  }
}

bool ReplaceFile(const std::string& path, std::string_view content, mode_t mode,
                 std::string* error) {
  valt::ReplaceOptions options;
  options.mode = mode;
  valt::FileReplacement replacement;
  valt::ReplaceResult result = replacement.Begin(path.c_str(), options);
  const std::string temp =
      replacement.temp_path().empty() ? path + ".XXXXXX" : replacement.temp_path();
  if (result.ok() && !replacement.Write(content)) {
    *error = SystemError(temp);
    return false;
  }
  // Commit runs only after Begin and Write have both succeeded.
  if (result.ok()) result = replacement.Commit();
  if (result.ok()) return true;
  // Moves the replacement's error into errno, so SystemError prints it.
  errno = result.error;
  using Failure = valt::ReplaceResult::Failure;
  *error = SystemError(
      result.failure == Failure::kRename || result.failure == Failure::kSyncDirectory ? path
                                                                                      : temp);
  // A state file is made again from its description: a copy that could not
  // be put in place goes.
  if (result.failure == Failure::kRename) ::unlink(temp.c_str());
  return false;
}

bool MakeDirectories(const std::string& path, std::string* error) {
  // The search starts at index 1 so that a leading '/' yields no empty prefix. For example, "/a/b"
  // creates "/a" and then "/a/b". For a relative path, "a/b" creates "a" and then "a/b".
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = SystemError(part);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st;
  // EEXIST is also returned when a plain file has the name, so the result is checked to be a
  // directory.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = path + ": not a directory";
    return false;
  }
  return true;
}

}  // namespace devsim
