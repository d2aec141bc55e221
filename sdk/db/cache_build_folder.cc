// The fresh folder a cache's set is built in.
#include "db/cache_build_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <valt/error.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/move_aside.h"
#include "internal/fail.h"
#include "internal/syslog.h"

namespace valt {

namespace {

constexpr std::string_view kInfix = ".new.";
constexpr size_t kUniqueChars = 6;  // mkdtemp's "XXXXXX"

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether entry is named as the folder of a build of the set name.
bool IsBuildFolderName(std::string_view entry, std::string_view name) {
  if (entry.size() != name.size() + kInfix.size() + kUniqueChars) return false;
  if (!entry.starts_with(name) || entry.substr(name.size(), kInfix.size()) != kInfix) return false;
  for (const char c : entry.substr(name.size() + kInfix.size())) {
    if (!IsAlnum(c)) return false;
  }
  return true;
}

// Removes what killed builds of the set name left in dir: only the caller's
// own folders, of the mode mkdtemp gives, of the name a build gives them.
void RemoveKilledBuilds(const std::string& dir, std::string_view name) {
  std::vector<std::string> left;
  if (DIR* stream = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(stream)) {
      if (IsBuildFolderName(entry->d_name, name)) left.push_back(dir + "/" + entry->d_name);
    }
    closedir(stream);
  }
  for (const std::string& path : left) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0700) {
      continue;
    }
    MoveAside(path);
  }
}

}  // namespace

CacheBuildFolder::CacheBuildFolder(std::string_view prefix, const char* unit) {
  const size_t slash = prefix.rfind('/');
  const std::string dir(slash == std::string_view::npos ? "." : prefix.substr(0, slash));
  const std::string_view name = slash == std::string_view::npos ? prefix : prefix.substr(slash + 1);
  RemoveKilledBuilds(dir.empty() ? "/" : dir, name);
  std::string folder = std::string(prefix).append(kInfix).append(kUniqueChars, 'X');
  if (mkdtemp(folder.data()) == nullptr) {
    SysLog(LOG_ERR, "%s:%d mkdtemp [%s] failed. errno=%d/%m", unit, __LINE__, folder.c_str(),
           errno);
    Fail(errno == ENOSPC ? ERR_DISK_FULL : ERR_OPEN_FAILED, unit, __LINE__);
    return;
  }
  folder_ = folder;
  prefix_ = folder + "/" + std::string(name);
}

CacheBuildFolder::~CacheBuildFolder() {
  if (!folder_.empty()) MoveAside(folder_);
}

}  // namespace valt
