#include "base/replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/io.h"
#include "base/open_regular.h"

namespace valt {
namespace {

using Failure = ReplaceResult::Failure;

ReplaceResult Failed(Failure failure, const char* call, int error = errno) {
  ReplaceResult result;
  result.failure = failure;
  result.call = call;
  result.error = error;
  return result;
}

std::string_view DirectoryOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a leftover file of ours at the temporary name, emptied, or creates
// one: a link, a second name or anything but a regular file is refused,
// never followed or emptied. A leftover keeps its owner and no wider mode
// than create_mode.
ReplaceResult ReuseTempFile(const char* temp, mode_t create_mode, UniqueFd* fd) {
  RegularFile file = OpenUnshared(temp, O_WRONLY | O_CREAT, create_mode);
  if (!file.fd) {
    return Failed(Failure::kCreate, "open",
                  file.failure == RegularFile::Failure::kOpen ? file.open_errno : EEXIST);
  }
  if (::ftruncate(file.fd.get(), 0) != 0) return Failed(Failure::kCreate, "ftruncate");
  const mode_t mode = file.st.st_mode & 07777;
  if ((mode & ~create_mode) != 0 && ::fchmod(file.fd.get(), mode & create_mode) != 0) {
    return Failed(Failure::kCreate, "fchmod");
  }
  *fd = std::move(file.fd);
  return {};
}

}  // namespace

ReplaceResult CreateTempFile(const char* temp, Leftover leftover, mode_t create_mode,
                             UniqueFd* fd) {
  if (leftover == Leftover::kReuseFile) return ReuseTempFile(temp, create_mode, fd);
  if (leftover == Leftover::kRemoveAny && ::unlink(temp) != 0 && errno != ENOENT) {
    return Failed(Failure::kCreate, "unlink");
  }
  fd->reset(RetryOnEintr([&] {
    return ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode);
  }));
  return *fd ? ReplaceResult() : Failed(Failure::kCreate, "open");
}

FileReplacement::~FileReplacement() {
  out_.reset();
  if (!temp_path_.empty() && !keep_) ::unlink(temp_path_.c_str());
}

ReplaceResult FileReplacement::Begin(const char* path, int old_fd) {
  struct stat old = {};
  if (::fstat(old_fd, &old) != 0) return Failed(Failure::kStat, "fstat");
  // Only a regular file is replaced: its owner and mode are what the new one
  // gets, and nothing else can be read as its content.
  if (!S_ISREG(old.st_mode)) return Failed(Failure::kNotRegular, "fstat", EINVAL);
  ReplaceOptions options;
  options.mode = old.st_mode & 07777;
  options.owner = FileOwner{old.st_uid, old.st_gid};
  return Begin(path, options);
}

ReplaceResult FileReplacement::Begin(const char* path, const ReplaceOptions& options) {
  mode_ = options.mode;
  owner_ = options.owner;
  struct stat live = {};
  if (options.like_live && ::stat(path, &live) == 0) {
    mode_ = live.st_mode & 07777;
    owner_ = FileOwner{live.st_uid, live.st_gid};
  }
  path_ = path;
  return MakeTemp(options);
}

ReplaceResult FileReplacement::MakeTemp(const ReplaceOptions& options) {
  UniqueFd fd;
  std::string name;
  if (options.temp_path == nullptr) {
    name = path_ + ".XXXXXX";
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return Failed(Failure::kCreate, "mkostemp");
  } else {
    name = options.temp_path;
    // Created with no wider mode than the new file gets: secrets are never
    // readable by others, not even while they are written.
    const ReplaceResult made =
        CreateTempFile(name.c_str(), options.leftover, mode_ ? (*mode_ & 0777) : 0666, &fd);
    if (!made.ok()) return made;
  }
  temp_path_ = std::move(name);
  out_.reset(::fdopen(fd.get(), "w"));
  if (!out_) return Failed(Failure::kCreate, "fdopen");
  fd.release();
  return {};
}

bool FileReplacement::Write(std::string_view bytes) {
  if (bytes.empty()) return true;
  last_byte_ = bytes.back();
  return std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) == bytes.size();
}

ReplaceResult FileReplacement::FinishFile() {
  FILE* out = out_.get();
  const int fd = fileno(out);
  if (std::fflush(out) != 0) return Failed(Failure::kWrite, "fflush");
  if (::fsync(fd) != 0) return Failed(Failure::kWrite, "fsync");
  if (::fstat(fd, &finished_) != 0) return Failed(Failure::kWrite, "fstat");
  // The owner goes before the mode: changing the owner clears setuid and setgid.
  if (owner_ && (finished_.st_uid != owner_->uid || finished_.st_gid != owner_->gid) &&
      ::fchown(fd, owner_->uid, owner_->gid) != 0) {
    return Failed(Failure::kWrite, "fchown");
  }
  if (mode_ && ::fchmod(fd, *mode_) != 0) return Failed(Failure::kWrite, "fchmod");
  if (out_.Close() != 0) return Failed(Failure::kWrite, "fclose");
  finished_file_ = true;
  return {};
}

ReplaceResult FileReplacement::Finish() {
  const ReplaceResult result = FinishFile();
  if (result.ok()) keep_ = true;
  return result;
}

ReplaceResult FileReplacement::Commit() {
  if (!finished_file_) {
    if (const ReplaceResult finished = FinishFile(); !finished.ok()) return finished;
  }
  if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    keep_ = true;
    return Failed(Failure::kRename, "rename");
  }
  temp_path_.clear();
  return SyncParentDirectory(path_);
}

namespace {

ReplaceResult CreateFile(const char* path, std::string_view content, mode_t mode,
                         const FileOwner* owner) {
  UniqueFd fd(RetryOnEintr(
      [&] { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode); }));
  if (!fd) return Failed(Failure::kCreate, "open");
  ReplaceResult result;
  // The owner goes before the mode: changing the owner clears setuid and setgid.
  if (owner != nullptr && ::fchown(fd.get(), owner->uid, owner->gid) != 0) {
    result = Failed(Failure::kWrite, "fchown");
  } else if (owner != nullptr && ::fchmod(fd.get(), mode) != 0) {
    result = Failed(Failure::kWrite, "fchmod");
  } else if (!WriteAll(fd.get(), content)) {
    result = Failed(Failure::kWrite, "write");
  } else if (::fsync(fd.get()) != 0) {
    result = Failed(Failure::kWrite, "fsync");
  } else if (fd.Close() != 0) {
    result = Failed(Failure::kWrite, "close");
  }
  if (!result.ok()) {
    // The file is ours alone (it did not exist before): a partial one goes.
    fd.reset();
    ::unlink(path);
    return result;
  }
  return SyncParentDirectory(path);
}

}  // namespace

ReplaceResult CreateNewFile(const char* path, std::string_view content, mode_t mode) {
  return CreateFile(path, content, mode, nullptr);
}

ReplaceResult CreateNewFile(const char* path, std::string_view content, mode_t mode,
                            const FileOwner& owner) {
  return CreateFile(path, content, mode, &owner);
}

ReplaceResult CommitFiles(std::span<const PendingFile> files) {
  for (size_t i = 0; i < files.size(); ++i) {
    UniqueFd fd(RetryOnEintr(
        [&] { return ::open(files[i].temp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }));
    ReplaceResult result;
    if (!fd) {
      result = Failed(Failure::kWrite, "open");
    } else if (::fsync(fd.get()) != 0) {
      result = Failed(Failure::kWrite, "fsync");
    }
    if (!result.ok()) {
      result.index = i;
      return result;
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (::rename(files[i].temp, files[i].live) != 0) {
      ReplaceResult result = Failed(Failure::kRename, "rename");
      result.index = i;
      return result;
    }
  }
  std::vector<std::string_view> synced;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string_view directory = DirectoryOf(files[i].live);
    bool seen = false;
    for (const std::string_view done : synced) seen = seen || done == directory;
    if (seen) continue;
    synced.push_back(directory);
    ReplaceResult result = SyncParentDirectory(files[i].live);
    if (!result.ok()) {
      result.index = i;
      return result;
    }
  }
  return {};
}

ReplaceResult SyncParentDirectory(std::string_view path) {
  const std::string directory(DirectoryOf(path));
  UniqueFd fd(
      RetryOnEintr([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return Failed(Failure::kSyncDirectory, "open");
  if (::fsync(fd.get()) != 0) return Failed(Failure::kSyncDirectory, "fsync");
  if (fd.Close() != 0) return Failed(Failure::kSyncDirectory, "close");
  return {};
}

}  // namespace valt
