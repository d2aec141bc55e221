#include "video_removal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include "base/fd.h"
#include "records.h"

namespace valtcv {
namespace {

// The outcome of a step that failed with errno: a name that is not there
// means there is no file to remove; anything else refuses.
VideoRemoval FailedStep() {
  return errno == ENOENT ? VideoRemoval::kMissing : VideoRemoval::kRefused;
}

// The working directory with a '/' at its end; empty when it cannot be had.
std::string WorkingFolder() {
  const std::unique_ptr<char, valt::FreeDeleter> cwd(getcwd(nullptr, 0));
  if (!cwd) return std::string();
  std::string folder(cwd.get());
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The path's names in order, without the empty ones and ".".
std::vector<std::string> NamesOf(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return names;
}

}  // namespace

VideoRemoval RemoveVideoFile(const std::string& storage_path, const std::string& event_path) {
  if (VideoFilePath(storage_path, event_path).empty()) return VideoRemoval::kMissing;
  std::string_view path = event_path;
  if (storage_path.empty() && path.front() == '/') {
    const std::string working = WorkingFolder();
    if (working.empty() || !path.starts_with(working)) return VideoRemoval::kRefused;
    path.remove_prefix(working.size());
  }
  const std::vector<std::string> names = NamesOf(path);
  // A path that ends with '/' names a folder, and one without names the
  // storage folder itself: neither is a file to remove, once it is there.
  const bool names_folder = names.empty() || path.back() == '/';
  const size_t folders = names_folder ? names.size() : names.size() - 1;

  valt::UniqueFd folder(valt::RetryOnEintr([&] {
    return open(storage_path.empty() ? "." : storage_path.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
  if (!folder) return FailedStep();
  for (size_t i = 0; i < folders; ++i) {
    folder.reset(valt::RetryOnEintr([&] {
      return openat(folder.get(), names[i].c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
    if (!folder) return FailedStep();
  }
  if (names_folder) return VideoRemoval::kRefused;
  const char* name = names.back().c_str();
  struct stat status {};
  if (fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return FailedStep();
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) return VideoRemoval::kRefused;
  // Whatever stands at the name now, the name is in the folder just checked:
  // a removal never reaches beyond the storage.
  if (unlinkat(folder.get(), name, 0) != 0) return FailedStep();
  return VideoRemoval::kRemoved;
}

}  // namespace valtcv
