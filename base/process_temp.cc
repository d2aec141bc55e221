#include "base/process_temp.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

namespace valt {
namespace {

// Where the file's name begins in path.
size_t FileNameAt(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string StemName(std::string_view file) {
  return std::string(".").append(file).append(".valt-tmp.");
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process id in a name of the stem, "<stem><pid>-<n>"; nothing for any
// other name.
std::optional<pid_t> TempOwner(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return std::nullopt;
  const std::string_view suffix = name.substr(stem.size());
  const size_t dash = suffix.find('-');
  if (dash == std::string_view::npos || !AllDigits(suffix.substr(0, dash)) ||
      !AllDigits(suffix.substr(dash + 1))) {
    return std::nullopt;
  }
  const long long pid = std::stoll(std::string(suffix.substr(0, dash)));
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string ProcessTempStem(std::string_view path) {
  const size_t file_at = FileNameAt(path);
  return std::string(path.substr(0, file_at)) + StemName(path.substr(file_at));
}

ReplaceResult BeginReplacementNamed(FileReplacement* replacement, const char* path, int old_fd,
                                    const char* temp_path) {
  struct stat old = {};
  if (::fstat(old_fd, &old) != 0) return {ReplaceResult::Failure::kStat, errno, "fstat"};
  // Only a regular file is replaced, as FileReplacement::Begin(path, old_fd)
  // insists.
  if (!S_ISREG(old.st_mode)) return {ReplaceResult::Failure::kNotRegular, EINVAL, "fstat"};
  // Made for its owner alone, as a name made unique is, and reused as such
  // by the replacement: a file of secrets is readable by no one else while
  // it is written, even where its group may read it once it is in place.
  UniqueFd made;
  if (ReplaceResult result = CreateTempFile(temp_path, Leftover::kRemoveAny, 0600, &made);
      !result.ok()) {
    return result;
  }
  ReplaceOptions options;
  options.temp_path = temp_path;
  options.leftover = Leftover::kReuseFile;
  options.mode = old.st_mode & 07777;
  options.owner = FileOwner{old.st_uid, old.st_gid};
  if (ReplaceResult result = replacement->Begin(path, options); !result.ok()) return result;
  // The file reopened is the one made, not one put at its name in between.
  struct stat made_st = {};
  struct stat reused_st = {};
  if (::fstat(made.get(), &made_st) != 0 || ::fstat(replacement->fd(), &reused_st) != 0 ||
      made_st.st_dev != reused_st.st_dev || made_st.st_ino != reused_st.st_ino) {
    return {ReplaceResult::Failure::kCreate, EEXIST, "fstat"};
  }
  return {};
}

std::vector<std::string> RemoveTempsOfGoneProcesses(std::string_view path) {
  const size_t file_at = FileNameAt(path);
  const std::string prefix(path.substr(0, file_at));
  const std::string stem = StemName(path.substr(file_at));
  std::vector<std::string> removed;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(prefix.empty() ? "." : prefix.c_str()));
  if (!dir) return removed;
  const int dir_fd = ::dirfd(dir.get());
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const std::optional<pid_t> owner = TempOwner(entry->d_name, stem);
    if (!owner) continue;
    // As this system made it: a regular file of the caller's, with one name.
    struct stat st = {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || st.st_uid != ::geteuid()) {
      continue;
    }
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;  // still writing it
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) removed.push_back(prefix + entry->d_name);
  }
  return removed;
}

}  // namespace valt
