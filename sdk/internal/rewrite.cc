#include "internal/rewrite.h"

#include <fcntl.h>
#include <unistd.h>
#include <valt/error.h>

#include <cstdio>
#include <cstring>

#include "base/io.h"

namespace valt {
namespace {

// The temporary name is made in a buffer of this size, so a path that leaves
// no room for the ".XXXXXX" suffix cannot be replaced.
constexpr size_t kTempNameSize = 4096;

// Makes a finished rename durable. The new content is already in place, so a
// failure here is not reported: there is nothing left to undo.
void SyncParentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  UniqueFd fd(
      RetryOnEintr([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd) ::fsync(fd.get());
}

// Only a regular file is replaced: its owner and mode are what the new one
// gets, and nothing else can be read as lines.
int CheckReplaceable(int fd, struct stat* st) {
  if (::fstat(fd, st) != 0) return ERR_STAT_FAILED;
  return S_ISREG(st->st_mode) ? 0 : ERR_OPEN_FAILED;
}

}  // namespace

FileReplacement::~FileReplacement() {
  out_.reset();
  if (!temp_path_.empty() && !keep_) ::unlink(temp_path_.c_str());
}

int FileReplacement::Begin(const char* path, int old_fd) {
  if (const int code = CheckReplaceable(old_fd, &old_); code != 0) return code;
  char name[kTempNameSize] = {};
  const int length = std::snprintf(name, sizeof name, "%s.XXXXXX", path);
  if (length < 0 || static_cast<size_t>(length) >= sizeof name) return ERR_OPEN_FAILED;
  const int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) return ERR_OPEN_FAILED;
  path_ = path;
  temp_path_ = name;
  out_.reset(::fdopen(fd, "w"));
  if (!out_) {
    ::close(fd);
    return ERR_OPEN_FAILED;
  }
  return 0;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (bytes.empty()) return true;
  last_byte_ = bytes.back();
  return std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) == bytes.size();
}

int FileReplacement::Commit() {
  FILE* out = out_.get();
  const int fd = fileno(out);
  // The owner goes before the mode: changing the owner clears setuid and setgid.
  if (std::fflush(out) != 0 || ::fsync(fd) != 0 || ::fchown(fd, old_.st_uid, old_.st_gid) != 0 ||
      ::fchmod(fd, old_.st_mode & 07777) != 0 || out_.Close() != 0) {
    return ERR_WRITE_FAILED;
  }
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    keep_ = true;
    return ERR_RENAME_FAILED;
  }
  temp_path_.clear();
  SyncParentDirectory(path_);
  return 0;
}

int CreateNewFile(const char* path, std::string_view content, mode_t mode) {
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
  if (!fd) return ERR_OPEN_FAILED;
  bool ok = WriteAll(fd.get(), content);
  ok = ok && ::fsync(fd.get()) == 0;
  ok = fd.Close() == 0 && ok;
  if (!ok) {
    // The file is ours alone (it did not exist before): a partial one goes.
    ::unlink(path);
    return ERR_WRITE_FAILED;
  }
  SyncParentDirectory(path);
  return 0;
}

}  // namespace valt
