#include "base/replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/io.h"
#include "base/move_aside.h"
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
  if (PlaceFile(temp_path_.c_str(), path_.c_str(), OwnFileAtName::kReplace) != 0) {
    keep_ = true;
    return Failed(Failure::kRename, "rename");
  }
  temp_path_.clear();
  return SyncParentDirectory(path_);
}

namespace {

ReplaceResult CreateFile(const char* path, std::string_view content, mode_t mode,
                         const FileOwner* owner) {
  // In a folder others may write, another user could take the name between
  // any look and the creation, again and again: the file is made under a
  // fresh name and put in place whole (PlaceFile).
  const bool shared = InFolderOthersWrite(path);
  std::string made = path;
  UniqueFd fd = shared ? CreateBeside(path, O_WRONLY, mode, &made) : UniqueFd(RetryOnEintr([&] {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  }));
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
  if (result.ok() && shared && PlaceFile(made.c_str(), path, OwnFileAtName::kKeep) != 0) {
    result = Failed(Failure::kCreate, "rename");
  }
  if (!result.ok()) {
    // The file is ours alone (it did not exist before): a partial one goes.
    fd.reset();
    ::unlink(made.c_str());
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

namespace {

// The marker's content: each temporary file, its live file and the live
// file as the commit found it, a line each.
std::string MarkerText(std::span<const PendingFile> files) {
  std::string text;
  for (const PendingFile& file : files) {
    text.append(file.temp).append("\n").append(file.live).append("\n");
    text.append(FileIdentity(file.live)) += '\n';
  }
  return text;
}

// Puts the marker in place whole: written and synced under a name of its
// own first, then renamed, so that a kill never leaves a marker cut short.
ReplaceResult WriteMarker(const char* marker, std::string_view text) {
  const std::string temp = std::string(marker).append(".new");
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return Failed(Failure::kCreate, "unlink");
  if (ReplaceResult made = CreateNewFile(temp.c_str(), text, 0600); !made.ok()) return made;
  if (::rename(temp.c_str(), marker) != 0) {
    const ReplaceResult failed = Failed(Failure::kRename, "rename");
    ::unlink(temp.c_str());
    return failed;
  }
  return SyncParentDirectory(marker);
}

// Removes the marker and syncs its folder, so that a commit once done is
// never finished again over a later set of temporary files. A marker that
// cannot be removed is a failure (kSyncDirectory).
ReplaceResult RemoveMarker(const char* marker) {
  if (::unlink(marker) != 0 && errno != ENOENT) return Failed(Failure::kSyncDirectory, "unlink");
  return SyncParentDirectory(marker);
}

// Renames the files in order and syncs each distinct directory once.
// skip_missing: a temporary file that is not there is passed over.
ReplaceResult RenameInOrder(std::span<const PendingFile> files, bool skip_missing) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (PlaceFile(files[i].temp, files[i].live, OwnFileAtName::kReplace) != 0 &&
        !(skip_missing && errno == ENOENT)) {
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

}  // namespace

ReplaceResult CommitFiles(std::span<const PendingFile> files, const char* marker) {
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
  if (marker == nullptr) return RenameInOrder(files, false);
  // A marker left by a commit that could not be finished names temporary
  // files that this set has just rewritten: it is this set's marker now.
  ReplaceResult marked = WriteMarker(marker, MarkerText(files));
  if (!marked.ok()) {
    marked.failure = Failure::kWrite;
    marked.index = files.size();
    return marked;
  }
  const ReplaceResult renamed = RenameInOrder(files, false);
  if (!renamed.ok() && renamed.failure != Failure::kRename) return renamed;
  ReplaceResult removed = RemoveMarker(marker);
  if (!removed.ok()) removed.index = files.size();
  return renamed.ok() ? removed : renamed;
}

std::string FileIdentity(const std::string& path) {
  struct stat st = {};
  if (::lstat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
         std::to_string(st.st_ctim.tv_nsec);
}

std::optional<std::vector<std::string_view>> WholeLines(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end == start) return std::nullopt;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

OwnRecord ReadOwnRecord(const char* path) {
  const TrustRules rules = {.follow_link = false,
                            .single_name = true,
                            .owner = ::geteuid(),
                            .not_writable_by_others = true};
  RegularFile file = OpenTrusted(path, O_RDONLY | O_NOFOLLOW, rules);
  if (!file.fd) {
    if (file.failure != RegularFile::Failure::kOpen) return {OwnRecord::State::kUntrusted, {}};
    const bool none = file.open_errno == ENOENT || file.open_errno == EACCES;
    return {none ? OwnRecord::State::kNone : OwnRecord::State::kUnreadable, {}};
  }
  OwnRecord record{OwnRecord::State::kRead, {}};
  char buffer[4096];
  for (;;) {
    const ssize_t got = ReadFull(file.fd.get(), buffer, sizeof buffer);
    if (got < 0) return {OwnRecord::State::kUnreadable, {}};
    record.text.append(buffer, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof buffer) return record;
  }
}

std::optional<std::vector<MarkedFile>> ParseMarker(std::string_view text) {
  const std::optional<std::vector<std::string_view>> whole = WholeLines(text);
  if (!whole) return std::nullopt;
  const std::vector<std::string_view>& lines = *whole;
  // Paths are absolute; a third line that is no path is a found state.
  const size_t per_file = lines.size() >= 3 && lines[2][0] != '/' ? 3 : 2;
  if (lines.size() % per_file != 0) return std::nullopt;
  std::vector<MarkedFile> files;
  for (size_t i = 0; i < lines.size(); i += per_file) {
    MarkedFile file{std::string(lines[i]), std::string(lines[i + 1]), std::nullopt};
    if (per_file == 3) {
      if (lines[i + 2][0] == '/') return std::nullopt;
      file.found = std::string(lines[i + 2]);
    }
    files.push_back(std::move(file));
  }
  return files;
}

FinishedCommit FinishCommit(const char* marker) {
  FinishedCommit finished;
  const OwnRecord record = ReadOwnRecord(marker);
  switch (record.state) {
    case OwnRecord::State::kNone:
      // A caller that may not look into the marker's folder cannot finish it
      // either: it is left for one that can.
      return finished;
    case OwnRecord::State::kUntrusted: {
      // Only what cannot be trusted is removed; a marker that could not be
      // read for another reason is tried again next time. A directory, which
      // would refuse every later marker, is no marker at all.
      const MovedAside moved = MoveAside(marker);
      finished.moved_aside = moved.found && moved.error == 0 && S_ISDIR(moved.was.st_mode);
      if (!finished.moved_aside) finished.outcome = FinishedCommit::Outcome::kUnreadable;
      return finished;
    }
    case OwnRecord::State::kUnreadable:
      finished.outcome = FinishedCommit::Outcome::kUnreadable;
      return finished;
    case OwnRecord::State::kRead:
      break;
  }
  const std::string& text = record.text;
  const std::optional<std::vector<MarkedFile>> pairs = ParseMarker(text);
  // A marker is put in place whole, after every temporary file is synced:
  // one that does not parse was never acted on.
  if (!pairs) {
    finished.outcome = FinishedCommit::Outcome::kUnreadable;
    ::unlink(marker);
    return finished;
  }
  // A live file whose temporary file is still there is as the commit found
  // it, unless another writer changed it after the crash: then it is newer
  // than the commit, and kept rather than overwritten. When the commit had
  // renamed nothing yet (its first temporary file is still there), the whole
  // of it is dropped, so the files stay one set: the old one and the other
  // writer's change.
  std::vector<bool> newer;
  bool any_newer = false;
  for (const MarkedFile& marked : *pairs) {
    struct stat temp_st = {};
    newer.push_back(marked.found && ::lstat(marked.temp.c_str(), &temp_st) == 0 &&
                    FileIdentity(marked.live) != *marked.found);
    any_newer = any_newer || newer.back();
  }
  struct stat first = {};
  const bool none_renamed = ::lstat(pairs->front().temp.c_str(), &first) == 0;
  std::vector<PendingFile> files;
  bool seen_present = false;
  finished.outcome = FinishedCommit::Outcome::kFinished;
  for (size_t i = 0; i < pairs->size(); ++i) {
    const std::string& temp = (*pairs)[i].temp;
    const std::string& live = (*pairs)[i].live;
    if (newer[i]) finished.kept.push_back(live);
    if ((newer[i] || (any_newer && none_renamed)) && ::unlink(temp.c_str()) != 0 &&
        errno != ENOENT) {
      finished.outcome = FinishedCommit::Outcome::kFailed;
      finished.temp = temp;
      finished.result = Failed(Failure::kRename, "unlink");
      return finished;
    }
    struct stat st = {};
    const bool present = ::lstat(temp.c_str(), &st) == 0;
    if (!present && seen_present && finished.outcome == FinishedCommit::Outcome::kFinished) {
      finished.outcome = FinishedCommit::Outcome::kTempMissing;
      finished.temp = temp;
    }
    seen_present = seen_present || present;
    files.push_back({temp.c_str(), live.c_str()});
  }
  if (any_newer && none_renamed) finished.outcome = FinishedCommit::Outcome::kDropped;
  ReplaceResult result = RenameInOrder(files, true);
  if (result.ok()) result = RemoveMarker(marker);
  if (!result.ok()) {
    finished.outcome = FinishedCommit::Outcome::kFailed;
    finished.temp = result.index < files.size() ? files[result.index].temp : marker;
    finished.result = result;
  }
  return finished;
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
