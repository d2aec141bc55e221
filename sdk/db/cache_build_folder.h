// Where a cache's set is built before it goes live: a fresh folder of the
// build's own beside the set's names, so that no other user can put anything
// at a name the build makes, whatever they plant at the set's own names.
#ifndef VALT_SDK_DB_CACHE_BUILD_FOLDER_H_
#define VALT_SDK_DB_CACHE_BUILD_FOLDER_H_

#include <string>
#include <string_view>

namespace valt {

// Made under the cache's build lock: the folders of builds that were killed
// (the caller's own folders of mode 0700 named "<name>.new." and six letters
// or digits, beside the set "<dir>/<name>") are removed first, as trees and
// never through a link; then a fresh one is made. It is removed, with what is
// left in it, when it goes. A failure to make it is logged with unit and
// recorded (ERR_DISK_FULL, else ERR_OPEN_FAILED); the object is then false.
class CacheBuildFolder {
 public:
  CacheBuildFolder(std::string_view prefix, const char* unit);
  ~CacheBuildFolder();
  CacheBuildFolder(const CacheBuildFolder&) = delete;
  CacheBuildFolder& operator=(const CacheBuildFolder&) = delete;

  explicit operator bool() const { return !folder_.empty(); }

  // The prefix of the set's files inside the folder ("<folder>/<name>").
  const std::string& prefix() const { return prefix_; }

 private:
  std::string folder_;
  std::string prefix_;
};

}  // namespace valt

#endif  // VALT_SDK_DB_CACHE_BUILD_FOLDER_H_
